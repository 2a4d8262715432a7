// The rules of the stock picker, apart from the component: which items a
// typed text shows, when "不扣库存" is offered, and whether a name may be saved.

// The items whose name contains the typed text (all for none), and whether
// the text itself is offered as "不扣库存": when it names no item exactly.
export function pickerOptions(items, query) {
  const q = String(query ?? '').trim();
  const shown = q ? items.filter((it) => it.name.includes(q)) : items;
  return { items: shown, noStockName: q && !items.some((it) => it.name === q) ? q : '' };
}

// The item of exactly this name, or null.
export function itemNamed(items, name) {
  return items.find((it) => it.name === name) || null;
}

// The form's complaint about a picked name: '' when it may be saved (a stock
// item, or any name with "不扣库存"); `what` names the kind ("饵料", "药品").
// While the items are still loading (`loaded` false) nothing is judged: the
// server refuses a name it does not hold.
export function pickError(items, loaded, name, noStock, what) {
  const n = String(name ?? '').trim();
  if (!n) return `请选择${what}`;
  if (noStock || !loaded || itemNamed(items, n)) return '';
  return `${what}不在库存中，请选择库存物品或选择不扣库存`;
}
