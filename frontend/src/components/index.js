// Shared page pieces. Pages import what they use from here.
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
