// Shared page pieces. Pages import what they use from here. A list page is
// mostly configuration:
//
//   const list = useListPage({ fetch: listPonds, filters: () => ({ keyword: '', status: '' }) });
//   const dlg = useRecordDialog(() => ({ pond_no: '', name: '', area: 0 }));
//   const actions = [
//     { label: '编辑', perm: 'pond:edit', onClick: (row) => dlg.open(row) },
//     { label: '删除', perm: 'pond:delete', type: 'danger',
//       onClick: (row) => confirmDelete({ text: `确认删除塘口 ${row.name} 吗？`, path: '/ponds', id: row.id, onDone: list.load }) },
//   ];
//
//   <PageHeader title="塘口管理" desc="..."><el-button icon="Download" @click="onExport">导出 Excel</el-button></PageHeader>
//   <div class="tm-card">
//     <FilterBar v-model:keyword="list.filters.keyword" :count="`共 ${list.total.value} 个塘口`"
//                @search="list.onSearch" @reset="list.reset">
//       <FilterSelect v-model="list.filters.status" :options="STATUSES" placeholder="全部状态" @change="list.onSearch" />
//     </FilterBar>
//     <PagedTable :rows="list.rows.value" :loading="list.loading.value" :total="list.total.value"
//                 v-model:page="list.page.value" v-model:page-size="list.pageSize.value"
//                 :actions="actions" @change="list.load">
//       <el-table-column prop="name" label="塘口名称" />
//     </PagedTable>
//   </div>
//   <RecordDialog v-model="dlg.visible.value" :title="dlg.isEdit.value ? '编辑塘口' : '新增塘口'"
//                 :model="dlg.form" :rules="rules" path="/ponds" @saved="list.load">...form items...</RecordDialog>
export { default as PageHeader } from './PageHeader/index.vue';
export { default as StatCard } from './StatCard/index.vue';
export { default as StatusTag } from './StatusTag/index.vue';
export { default as FilterBar } from './FilterBar/index.vue';
export { default as FilterSelect } from './FilterBar/FilterSelect.vue';
export { default as PagedTable } from './PagedTable/index.vue';
export { default as RecordDialog } from './RecordDialog/index.vue';
export { confirmDelete } from './confirmDelete.js';
export { useListPage } from '../composables/useListPage.js';
export { useRecordDialog } from '../composables/useRecordDialog.js';
export { useDictOptions } from '../composables/useDictOptions.js';
