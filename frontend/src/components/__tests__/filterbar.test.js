import { describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import ElementPlus from 'element-plus';
import FilterBar from '../FilterBar/index.vue';

function render(props = {}) {
  return mount(FilterBar, {
    props: { keyword: '一号', count: '共 3 个塘口', ...props },
    global: { plugins: [ElementPlus] },
  });
}

describe('FilterBar', () => {
  it('searches on Enter and on the button, resets on "重置"', async () => {
    const w = render();
    await w.find('input').trigger('keyup', { key: 'Enter' });
    const buttons = w.findAll('button');
    await buttons.find((b) => b.text() === '查询').trigger('click');
    await buttons.find((b) => b.text() === '重置').trigger('click');
    expect(w.emitted('search')).toHaveLength(2);
    expect(w.emitted('reset')).toHaveLength(1);
    expect(w.find('.filter-bar__count').text()).toBe('共 3 个塘口');
  });

  it('clearing the search box empties it and searches', async () => {
    const w = render();
    w.findComponent({ name: 'ElInput' }).vm.$emit('clear');
    expect(w.emitted('update:keyword').at(-1)).toEqual(['']);
    expect(w.emitted('search')).toHaveLength(1);
  });

  it('can hide the search box and the count', () => {
    const w = render({ showSearch: false, count: '' });
    expect(w.find('input').exists()).toBe(false);
    expect(w.find('.filter-bar__count').exists()).toBe(false);
  });
});
