// The growth curve of a batch from its samples.

// A number, or null for a missing or unreadable value (not 0).
const num = (v) => {
  if (v === null || v === undefined || v === '') return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
};

// The samples as points in time order (date, then the order of entry):
// [{date, weight}], average weight in grams. Samples without a date or a
// weight are left out.
export function growthPoints(samples) {
  if (!Array.isArray(samples)) return [];
  return samples
    .filter(
      (s) => typeof s?.sample_date === 'string' && s.sample_date && num(s.avg_weight) !== null,
    )
    .map((s) => ({ date: s.sample_date, weight: num(s.avg_weight), id: num(s.id) ?? 0 }))
    .sort((a, b) => (a.date === b.date ? a.id - b.id : a.date < b.date ? -1 : 1))
    .map(({ date, weight }) => ({ date, weight }));
}

// The chart's option for the points: dates along the bottom, grams up the
// side, one line "平均体重". Drawn at once, without the opening animation; the
// aria description reads the points out.
export function growthOption(points) {
  return {
    animation: false,
    aria: { enabled: true },
    color: ['#1677ff'],
    grid: { left: 56, right: 24, top: 36, bottom: 32 },
    tooltip: { trigger: 'axis', valueFormatter: (v) => `${v} g` },
    xAxis: { type: 'category', boundaryGap: false, data: points.map((p) => p.date) },
    yAxis: { type: 'value', name: '平均体重(g)', min: 0 },
    series: [
      {
        name: '平均体重',
        type: 'line',
        smooth: false,
        symbolSize: 7,
        areaStyle: { opacity: 0.08 },
        data: points.map((p) => p.weight),
      },
    ],
  };
}
