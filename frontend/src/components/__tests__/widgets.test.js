import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick, reactive, ref } from 'vue';
import { mount, flushPromises } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import ElementPlus, { ElMessage } from 'element-plus';
import { ElTableColumn, ElFormItem, ElInput } from 'element-plus';
import PagedTable from '../PagedTable/index.vue';
import RecordDialog from '../RecordDialog/index.vue';
import { useAuthStore } from '../../stores/auth.js';
import { forgetApiBase } from '../../api/client.js';
import { savePond } from '../../api/ponds.js';

const reply = (status, body) => Promise.resolve(new Response(JSON.stringify(body), { status }));

let pinia;
let fetchMock;
beforeEach(() => {
  pinia = createPinia();
  setActivePinia(pinia);
  forgetApiBase();
  fetchMock = vi.fn(() => reply(200, { code: 0, message: 'ok', data: { ok: true } }));
  vi.stubGlobal('fetch', fetchMock);
  vi.spyOn(ElMessage, 'success').mockImplementation(() => {});
  vi.spyOn(ElMessage, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

function signIn(role_code, actions) {
  const auth = useAuthStore();
  auth.user = { id: 3, name: '小王', role_code };
  auth.permissions = { menus: [], actions };
}

describe('PagedTable pager', () => {
  async function render(props) {
    const w = mount(PagedTable, {
      props: { rows: [{ id: 1, name: '一号塘' }], pageSize: 20, ...props },
      slots: { default: () => h(ElTableColumn, { prop: 'name', label: '名称' }) },
      global: { plugins: [ElementPlus, pinia] },
      attachTo: document.body,
    });
    await flushPromises();
    return w;
  }

  it('pages by number while the count is exact', async () => {
    const w = await render({ total: 45, page: 1 });
    expect(w.find('.el-pagination__total').text()).toContain('45');
    expect(w.findAll('.el-pager li').map((li) => li.text())).toEqual(['1', '2', '3']);
    w.unmount();
  });

  it.each([
    ['offers the next page', 4, true, false],
    ['stops on the last page', 4, false, true],
  ])('past the cap shows "1000+", the page and %s', async (_n, page, hasNext, nextDisabled) => {
    const w = await render({ total: 1000, capped: true, hasNext, page });
    expect(w.find('.paged-table__capped').text()).toBe('共 1000+ 条 · 第 4 页');
    expect(w.find('.el-pager').exists()).toBe(false);
    expect(w.find('.btn-prev').attributes('disabled')).toBeUndefined();
    expect(w.find('.btn-next').attributes('disabled') !== undefined).toBe(nextDisabled);
    await w.find(nextDisabled ? '.btn-prev' : '.btn-next').trigger('click');
    expect(w.emitted('update:page')).toEqual([[nextDisabled ? 3 : 5]]);
    expect(w.emitted('change')).toHaveLength(1);
    w.unmount();
  });
});

describe('PagedTable row actions', () => {
  const rows = [
    { id: 1, name: '一号塘', locked: false },
    { id: 2, name: '二号塘', locked: true },
  ];
  const onEdit = vi.fn();
  const actions = [
    { label: '编辑', perm: 'pond:edit', onClick: onEdit },
    {
      label: '删除',
      perm: 'pond:delete',
      type: 'danger',
      onClick: () => {},
      show: (r) => !r.locked,
    },
  ];

  async function render() {
    const w = mount(PagedTable, {
      props: { rows, total: 2, actions },
      slots: { default: () => h(ElTableColumn, { prop: 'name', label: '名称' }) },
      global: { plugins: [ElementPlus, pinia] },
      attachTo: document.body,
    });
    await flushPromises();
    await nextTick();
    return w;
  }

  const cellsOf = (w) =>
    w.findAll('.el-table__body tr').map((tr) => tr.findAll('td').at(-1).text());

  it.each([
    ['only the permitted action', 'tech', ['pond:edit'], ['编辑', '编辑']],
    ['every action for an owner, per row', 'owner', [], ['编辑删除', '编辑']],
    ['"—" when nothing is permitted', 'tech', [], ['—', '—']],
    ['"—" when the row hides the only permitted one', 'tech', ['pond:delete'], ['删除', '—']],
  ])('shows %s', async (_name, role, keys, expected) => {
    signIn(role, keys);
    const w = await render();
    expect(cellsOf(w)).toEqual(expected);
    w.unmount();
  });

  it('runs the action with its row', async () => {
    signIn('tech', ['pond:edit']);
    const w = await render();
    await w.findAll('.el-table__body tr')[1].find('button').trigger('click');
    expect(onEdit).toHaveBeenCalledWith(rows[1]);
    w.unmount();
  });
});

describe('RecordDialog', () => {
  function host(form, rules = {}) {
    const saved = vi.fn();
    const Host = defineComponent({
      setup() {
        const visible = ref(true);
        return () =>
          h(
            RecordDialog,
            {
              modelValue: visible.value,
              'onUpdate:modelValue': (v) => (visible.value = v),
              title: '新增塘口',
              model: form,
              rules,
              submit: savePond,
              onSaved: saved,
            },
            () =>
              h(ElFormItem, { label: '名称', prop: 'name' }, () =>
                h(ElInput, { modelValue: form.name }),
              ),
          );
      },
    });
    const w = mount(Host, { global: { plugins: [ElementPlus, pinia] }, attachTo: document.body });
    return { w, saved };
  }
  const saveButton = () =>
    [...document.body.querySelectorAll('.el-dialog__footer button')].find((b) =>
      b.textContent.includes('保存'),
    );

  it('POSTs a record without id and closes', async () => {
    const form = reactive({ name: '一号塘' });
    const { w, saved } = host(form);
    await flushPromises();
    saveButton().click();
    await flushPromises();
    expect(fetchMock.mock.calls[0][0]).toBe('/api/ponds');
    expect(fetchMock.mock.calls[0][1].method).toBe('POST');
    expect(ElMessage.success).toHaveBeenCalledWith('保存成功');
    expect(saved).toHaveBeenCalled();
    w.unmount();
  });

  it('PUTs a record with id', async () => {
    const { w } = host(reactive({ id: 9, name: '九号塘' }));
    await flushPromises();
    saveButton().click();
    await flushPromises();
    expect(fetchMock.mock.calls[0][0]).toBe('/api/ponds/9');
    expect(fetchMock.mock.calls[0][1].method).toBe('PUT');
    expect(JSON.parse(fetchMock.mock.calls[0][1].body)).toEqual({ id: 9, name: '九号塘' });
    w.unmount();
  });

  it('sends nothing while a rule fails', async () => {
    const rules = { name: [{ required: true, message: '请输入塘口名称', trigger: 'blur' }] };
    const { w, saved } = host(reactive({ name: '' }), rules);
    await flushPromises();
    saveButton().click();
    await flushPromises();
    expect(fetchMock).not.toHaveBeenCalled();
    // the message appears after the form item's own debounce
    await vi.waitFor(() => expect(document.body.textContent).toContain('请输入塘口名称'));
    expect(saved).not.toHaveBeenCalled();
    w.unmount();
  });

  it('sends one save for a double click', async () => {
    let release;
    fetchMock.mockReturnValueOnce(new Promise((resolve) => (release = resolve)));
    const { w, saved } = host(reactive({ name: '一号塘' }));
    await flushPromises();
    saveButton().click();
    saveButton().click();
    await flushPromises();
    saveButton().click();
    release(new Response(JSON.stringify({ code: 0, data: { id: 1 } })));
    await flushPromises();
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(saved).toHaveBeenCalledTimes(1);
    w.unmount();
  });

  it('shows the refusal and stays open', async () => {
    fetchMock.mockReturnValueOnce(reply(400, { code: 'INVALID_INPUT', message: '塘口编号已存在' }));
    const { w, saved } = host(reactive({ name: '一号塘' }));
    await flushPromises();
    saveButton().click();
    await flushPromises();
    expect(ElMessage.error).toHaveBeenCalledTimes(1);
    expect(ElMessage.error).toHaveBeenCalledWith('塘口编号已存在');
    expect(saved).not.toHaveBeenCalled();
    expect(w.findComponent(RecordDialog).props('modelValue')).toBe(true);
    expect(saveButton().classList.contains('is-loading')).toBe(false);
    w.unmount();
  });
});
