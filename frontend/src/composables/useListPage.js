// State and loading of a paged list page. The page gives the fetch call and
// its filter defaults, destructures the result (so the template sees plain
// refs) and binds it to FilterBar and PagedTable; see components/index.js.

import { computed, reactive, ref } from 'vue';
import { listOf, showError } from '../api/client.js';
import { exportRows } from '../utils/export.js';

export const EXPORT_PAGE_SIZE = 10000;

// fetch(params) resolves to {list, total, capped, has_next}; params are the
// filters plus page and pageSize, and after_id / before_id when the page
// asked for is the one after / before the page shown (the server then finds
// it from that row instead of counting rows off; lists without such an
// order ignore them). `capped`: more than `total` rows match ("1000+"). filters() returns the defaults (called again on reset). A
// failed load keeps the rows shown; its error is shown once (by the request
// layer, or here for an error from outside it).
export function useListPage({
  fetch,
  filters: defaults = () => ({}),
  pageSize: size = 20,
  immediate = true,
}) {
  const filters = reactive(defaults());
  const rows = ref([]);
  const total = ref(0);
  const capped = ref(false);
  const hasNext = ref(false);
  const totalText = computed(() => (capped.value ? `${total.value}+` : String(total.value)));
  const page = ref(1);
  const pageSize = ref(size);
  const loading = ref(false);
  let latest = 0; // answers to older requests are dropped
  // The page the rows shown belong to, under the same filters and size
  // (0: none), so that the next or previous page is asked from its rows.
  let shown = 0;
  let shownSize = 0;

  function cursor() {
    const list = rows.value;
    if (!shown || !list.length || shownSize !== pageSize.value) return {};
    if (page.value === shown + 1) return { after_id: list[list.length - 1].id };
    if (page.value === shown - 1 && page.value > 1) return { before_id: list[0].id };
    return {};
  }

  async function load() {
    const seq = ++latest;
    loading.value = true;
    const asked = page.value;
    try {
      const data = await fetch({
        ...filters,
        page: asked,
        pageSize: pageSize.value,
        ...cursor(),
      });
      if (seq !== latest) return;
      rows.value = listOf(data);
      total.value = Number(data?.total) || 0;
      capped.value = data?.capped === true;
      hasNext.value =
        typeof data?.has_next === 'boolean' ? data.has_next : asked * pageSize.value < total.value;
      shown = asked;
      shownSize = pageSize.value;
    } catch (e) {
      showError(e, '加载失败');
    } finally {
      if (seq === latest) loading.value = false;
    }
  }

  // Filters changed: back to page 1.
  function onSearch() {
    page.value = 1;
    shown = 0;
    return load();
  }

  function reset() {
    const fresh = defaults();
    for (const key of Object.keys(filters)) delete filters[key];
    Object.assign(filters, fresh);
    return onSearch();
  }

  // Exports every row under the current filters (page 1, 10000 rows).
  // columns: [{ label, value: row => cell, decimals }] or [label, key,
  // decimals] lists; `decimals` (optional) is how many decimals the
  // column's numbers keep, two when not given.
  async function exportAll({ fileName, columns, perm }) {
    let list;
    try {
      list = listOf(await fetch({ ...filters, page: 1, pageSize: EXPORT_PAGE_SIZE }));
    } catch (e) {
      showError(e, '导出失败');
      return '';
    }
    const cols = columns.map((c) =>
      Array.isArray(c) ? { label: c[0], value: (r) => r[c[1]], decimals: c[2] } : c,
    );
    return exportRows(
      fileName,
      cols.map((c) => c.label),
      list.map((r) => cols.map((c) => c.value(r))),
      perm,
      { decimals: cols.map((c) => c.decimals) },
    );
  }

  if (immediate) load();
  return {
    filters,
    rows,
    total,
    capped,
    hasNext,
    totalText,
    page,
    pageSize,
    loading,
    load,
    onSearch,
    reset,
    exportAll,
  };
}
