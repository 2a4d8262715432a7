// The water-trend chart: one grid per indicator on a shared time axis, the
// pond's limits drawn as bands, readings outside them marked, and the spans
// where dissolved oxygen broke the 24-hour rule shaded on its grid.

const RED = '#e5484d';
const BAND = 'rgba(48, 164, 108, 0.12)';
const BREACH = 'rgba(229, 72, 77, 0.16)';

// The indicators in the order of the grids: key of the answer's series,
// label, colour, and the normal band [low, high] from the limits (null
// where that side has no limit; no band at all for the temperature).
export const INDICATORS = [
  { key: 'do', label: '溶氧(mg/L)', color: '#3a7bd5', band: (l) => [l.do_min, null] },
  { key: 'ph', label: 'pH', color: '#8e4ec6', band: (l) => [l.ph_min, l.ph_max] },
  { key: 'nh3', label: '氨氮(mg/L)', color: '#f76b15', band: (l) => [null, l.nh3_max] },
  { key: 'no2', label: '亚硝酸盐(mg/L)', color: '#d6409f', band: (l) => [null, l.no2_max] },
  { key: 'temp', label: '水温(℃)', color: '#12a594', band: () => null },
];

const finite = (v) => typeof v === 'number' && Number.isFinite(v);

// Whether a value lies outside the band, as the server judges a reading:
// strictly below the low side or strictly above the high side.
export function outOfBand(value, band) {
  if (!band || !finite(value)) return false;
  const [low, high] = band;
  return (finite(low) && value < low) || (finite(high) && value > high);
}

// The chart option for the answer of GET /waters/trend.
export function trendOption(trend) {
  const limits = trend?.limits || {};
  const series = trend?.series || {};
  const n = INDICATORS.length;
  const top = 28;
  const each = 100 / n;
  const grids = INDICATORS.map((_, i) => ({
    left: 64,
    right: 24,
    top: `${i * each + 3}%`,
    height: `${each - 8}%`,
    containLabel: false,
  }));
  grids[0].top = top;
  const xAxis = INDICATORS.map((_, i) => ({
    type: 'time',
    gridIndex: i,
    axisLabel: { show: i === n - 1 },
    splitLine: { show: false },
  }));
  const yAxis = INDICATORS.map((ind, i) => ({
    type: 'value',
    gridIndex: i,
    name: ind.label,
    nameLocation: 'middle',
    nameGap: 46,
    scale: true,
    splitNumber: 2,
  }));
  const out = INDICATORS.map((ind, i) => {
    const band = ind.band(limits);
    const data = (series[ind.key] || []).map(([t, v]) =>
      outOfBand(v, band)
        ? { value: [t, v], symbolSize: 7, itemStyle: { color: RED }, outOfLimit: true }
        : { value: [t, v], symbolSize: 0 },
    );
    const s = {
      name: ind.label,
      type: 'line',
      xAxisIndex: i,
      yAxisIndex: i,
      showSymbol: true,
      symbol: 'circle',
      lineStyle: { width: 1.5, color: ind.color },
      itemStyle: { color: ind.color },
      data,
    };
    const areas = [];
    if (band) {
      const [low, high] = band;
      areas.push([
        { yAxis: finite(low) ? low : 'min', itemStyle: { color: BAND } },
        { yAxis: finite(high) ? high : 'max' },
      ]);
    }
    if (ind.key === 'do') {
      for (const b of trend?.breaches || []) {
        if (b.below_floor) continue;
        areas.push([
          { xAxis: b.from, name: b.text, itemStyle: { color: BREACH } },
          { xAxis: b.to },
        ]);
      }
      const floors = (trend?.breaches || []).filter((b) => b.below_floor);
      if (floors.length)
        s.markPoint = {
          symbol: 'pin',
          symbolSize: 28,
          itemStyle: { color: RED },
          label: { show: false },
          data: floors.map((b) => {
            const hit = (series.do || []).find(([t]) => t === b.from);
            return { coord: [b.from, hit ? hit[1] : limits.do_min || 0], name: b.text };
          }),
        };
    }
    if (areas.length) s.markArea = { silent: true, label: { show: false }, data: areas };
    return s;
  });
  return {
    animation: false,
    aria: { enabled: true },
    tooltip: { trigger: 'axis' },
    axisPointer: { link: [{ xAxisIndex: 'all' }] },
    grid: grids,
    xAxis,
    yAxis,
    series: out,
  };
}

// The days of the default range: the 30 days ending with `today`.
export function defaultRange(today) {
  const end = new Date(`${today}T00:00:00Z`);
  const start = new Date(end.getTime() - 29 * 86400000);
  return [start.toISOString().slice(0, 10), today];
}
