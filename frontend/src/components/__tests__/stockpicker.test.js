import { afterEach, describe, expect, it } from 'vitest';
import { defineComponent, h, ref } from 'vue';
import { mount, flushPromises } from '@vue/test-utils';
import ElementPlus from 'element-plus';
import StockPicker from '../StockPicker/index.vue';
import { pickError, pickerOptions } from '../StockPicker/choices.js';

const ITEMS = [
  { id: 1, name: '草鱼料 3#', unit: 'kg', stock_qty: 120 },
  { id: 2, name: '草鱼料 3# 加强', unit: 'kg', stock_qty: 0 },
  { id: 3, name: '鲈鱼膨化料', unit: '袋', stock_qty: 8.5 },
];

afterEach(() => {
  document.body.innerHTML = '';
});

describe('stock picker rules', () => {
  it.each([
    ['', [1, 2, 3], ''],
    ['草鱼料', [1, 2], '草鱼料'],
    // An exact name is an item: no "不扣库存" for it, though a longer one contains it.
    ['草鱼料 3#', [1, 2], ''],
    [' 草鱼料 3# ', [1, 2], ''],
    ['自配料', [], '自配料'],
  ])('typing %j shows items %j and offers %j without stock', (query, ids, noStockName) => {
    const o = pickerOptions(ITEMS, query);
    expect(o.items.map((it) => it.id)).toEqual(ids);
    expect(o.noStockName).toBe(noStockName);
  });

  it.each([
    ['', false, true, '请选择饵料'],
    ['草鱼料 3#', false, true, ''],
    ['自配料', false, true, '饵料不在库存中，请选择库存物品或选择不扣库存'],
    ['自配料', true, true, ''],
    // Items not read yet: the server judges the name.
    ['自配料', false, false, ''],
  ])('saving %j (no stock %s, loaded %s) says %j', (name, noStock, loaded, error) => {
    expect(pickError(ITEMS, loaded, name, noStock, '饵料')).toBe(error);
  });
});

describe('StockPicker', () => {
  function render() {
    const name = ref('');
    const noStock = ref(false);
    const Host = defineComponent(
      () => () =>
        h(StockPicker, {
          items: ITEMS,
          modelValue: name.value,
          'onUpdate:modelValue': (v) => (name.value = v),
          noStock: noStock.value,
          'onUpdate:noStock': (v) => (noStock.value = v),
        }),
    );
    const w = mount(Host, { global: { plugins: [ElementPlus] }, attachTo: document.body });
    return { w, name, noStock };
  }

  const options = () => [...document.body.querySelectorAll('.el-select-dropdown__item')];

  async function type(w, text) {
    await w.find('.el-select__wrapper').trigger('click');
    await w.find('input').setValue(text);
    await flushPromises();
  }

  it('shows what is on hand and takes a typed unknown name only as "不扣库存"', async () => {
    const { w, name, noStock } = render();
    await type(w, '');
    const cell = (o, part) => o.querySelector(`.stock-picker__${part}`).textContent.trim();
    expect(options().map((o) => [cell(o, 'name'), cell(o, 'qty')])).toEqual([
      ['草鱼料 3#', '库存 120 kg'],
      ['草鱼料 3# 加强', '库存 0 kg'],
      ['鲈鱼膨化料', '库存 8.5 袋'],
    ]);

    await type(w, '自配料');
    const offered = options();
    expect(offered).toHaveLength(1);
    expect(offered[0].textContent).toContain('“自配料”');
    expect(offered[0].textContent).toContain('不扣库存');
    offered[0].click();
    await flushPromises();
    expect([name.value, noStock.value]).toEqual(['自配料', true]);
    // The field shows the name with its mark.
    const shown = w.find('.el-select__placeholder').text();
    expect(shown).toContain('自配料');
    expect(shown).toContain('不扣库存');

    // Picking an item afterwards takes stock again.
    await type(w, '鲈鱼');
    const item = options().find((o) => o.textContent.includes('鲈鱼膨化料'));
    item.click();
    await flushPromises();
    expect([name.value, noStock.value]).toEqual(['鲈鱼膨化料', false]);
    w.unmount();
  });
});
