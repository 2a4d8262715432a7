// Shared page pieces. Pages import what they use from here. A list page is
// mostly configuration:
//
//   const { filters, rows, total, page, pageSize, loading, load, onSearch, reset, exportAll } =
//     useListPage({ fetch: listPonds, filters: () => ({ keyword: '', status: '' }) });
//   const { visible, form, isEdit, open } = useRecordDialog(() => ({ pond_no: '', name: '', area: 0 }));
//   const actions = [
//     { label: '编辑', perm: 'pond:edit', onClick: (row) => open(row) },
//     { label: '删除', perm: 'pond:delete', type: 'danger',
//       onClick: (row) => confirmDelete({ text: `确认删除塘口 ${row.name} 吗？`, remove: () => deletePond(row.id), onDone: load }) },
//   ];
//   const onExport = () => exportAll({ fileName: '塘口档案', perm: 'pond:export', columns: [['塘口编号', 'pond_no']] });
//
//   <PageHeader title="塘口管理" desc="..."><el-button icon="Download" @click="onExport">导出 Excel</el-button></PageHeader>
//   <div class="tm-card">
//     <FilterBar v-model:keyword="filters.keyword" :count="`共 ${total} 个塘口`" @search="onSearch" @reset="reset">
//       <FilterSelect v-model="filters.status" :options="STATUSES" placeholder="全部状态" @change="onSearch" />
//     </FilterBar>
//     <PagedTable :rows="rows" :loading="loading" :total="total" v-model:page="page" v-model:page-size="pageSize"
//                 :actions="actions" @change="load">
//       <el-table-column prop="name" label="塘口名称" />
//     </PagedTable>
//   </div>
//   <RecordDialog v-model="visible" :title="isEdit ? '编辑塘口' : '新增塘口'" :model="form" :rules="rules"
//                 :submit="savePond" @saved="load">...form items...</RecordDialog>
//
// Every request goes through a function of api/ (listPonds, savePond,
// deletePond, ...); the pieces here take those functions, never paths.

export { default as PageHeader } from './PageHeader/index.vue';
export { default as StatCard } from './StatCard/index.vue';
export { default as StatusTag } from './StatusTag/index.vue';
export { default as FilterBar } from './FilterBar/index.vue';
export { default as FilterSelect } from './FilterBar/FilterSelect.vue';
export { default as PagedTable } from './PagedTable/index.vue';
export { default as RecordDialog } from './RecordDialog/index.vue';
export { default as StockPicker } from './StockPicker/index.vue';
export { confirmDelete } from './confirmDelete.js';
export { useListPage } from '../composables/useListPage.js';
export { useRecordDialog } from '../composables/useRecordDialog.js';
export { useDictOptions } from '../composables/useDictOptions.js';
export { usePondOptions } from '../composables/usePondOptions.js';
export { useSubmit } from '../composables/useSubmit.js';
