// The batch's count ledger as the page shows it: the rows of its table and
// the chart of standing count and biomass over time.

const num = (v) => {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
};
// What leaves the pond, negative; none is 0, not -0 (shown as "-0").
const out = (v) => -num(v) || 0;

// The ledger table: [{label, qty, note}] from stocked to standing, deaths by
// cause each on a row of their own. qty is signed: what leaves the pond is
// negative. A stocktake's or a typed survival's adjustment shows only when
// there was one.
export function ledgerRows(l) {
  if (!l) return [];
  const rows = [{ key: 'stocked', label: '放苗', qty: num(l.stocked), note: '' }];
  const causes = Array.isArray(l.deaths_by_cause) ? l.deaths_by_cause : [];
  if (causes.length === 0) rows.push({ key: 'deaths', label: '死亡', qty: 0, note: '' });
  for (const c of causes)
    rows.push({ key: `death:${c.cause}`, label: `死亡 · ${c.cause}`, qty: out(c.qty), note: '' });
  rows.push({
    key: 'harvested',
    label: '出鱼',
    qty: out(l.harvested),
    note: l.harvest_estimated ? '部分销售单未填尾数，按当日均重折算' : '',
  });
  if (num(l.survival_adjusted) !== 0 || num(l.survival_override) > 0)
    rows.push({
      key: 'survival',
      label: '抽样成活率调整',
      qty: num(l.survival_adjusted),
      note: `抽样填写成活率 ${num(l.survival_override)}%，覆盖计算值`,
    });
  if (Array.isArray(l.stocktakes) && l.stocktakes.length)
    rows.push({
      key: 'stocktake',
      label: '盘点调整',
      qty: num(l.stocktake_adjusted),
      note: `${l.stocktakes.length} 次盘点`,
    });
  rows.push({
    key: 'standing',
    label: '存塘',
    qty: num(l.standing),
    note: l.count_date ? `${l.count_basis} ${l.count_date} 起推算` : '按放苗数推算',
  });
  return rows;
}

// The chart option: dates along the bottom; the standing count (尾) on the
// left axis and the biomass (kg) on the right, both as lines; the growth
// samples as points on the biomass axis.
export function ledgerOption(l) {
  const series = Array.isArray(l?.series) ? l.series : [];
  const dates = series.map((p) => p.date);
  const at = new Map(dates.map((d, i) => [d, i]));
  const samples = (Array.isArray(l?.samples) ? l.samples : [])
    .filter((s) => at.has(s.sample_date))
    .map((s) => [s.sample_date, num(s.biomass)]);
  return {
    animation: false,
    aria: { enabled: true },
    color: ['#1677ff', '#52c41a', '#fa8c16'],
    legend: { top: 4 },
    grid: { left: 64, right: 64, top: 40, bottom: 32 },
    tooltip: { trigger: 'axis' },
    xAxis: { type: 'category', boundaryGap: false, data: dates },
    yAxis: [
      { type: 'value', name: '存塘(尾)', min: 0 },
      { type: 'value', name: '存塘重量(kg)', min: 0 },
    ],
    series: [
      {
        name: '存塘尾数',
        type: 'line',
        step: 'end',
        symbolSize: 5,
        data: series.map((p) => num(p.standing)),
      },
      {
        name: '存塘重量',
        type: 'line',
        yAxisIndex: 1,
        symbolSize: 5,
        data: series.map((p) => num(p.biomass)),
      },
      { name: '抽样', type: 'scatter', yAxisIndex: 1, symbolSize: 11, data: samples },
    ],
  };
}
