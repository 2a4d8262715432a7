// Pure rules of the import tab: which kind a sheet holds, which column each
// header fills, and the rows to send. Kept apart so they can be unit tested.

// The most rows the preview shows of a sheet.
export const PREVIEW_ROWS = 10;

// A header as compared: no blanks, full-width brackets and colons as ASCII,
// a trailing "*" (a required mark) dropped.
export function headerKey(text) {
  return String(text ?? '')
    .replace(/[\s\u3000]+/g, '')
    .replace(/（/g, '(')
    .replace(/）/g, ')')
    .replace(/：/g, ':')
    .replace(/\*+$/, '')
    .toLowerCase();
}

// The column key a header names in `kind` ("" for none): its label or one
// of its aliases.
export function columnFor(header, kind) {
  const h = headerKey(header);
  if (!h || !kind) return '';
  for (const col of kind.columns) {
    if (headerKey(col.label) === h || (col.aliases || []).some((a) => headerKey(a) === h)) {
      return col.key;
    }
  }
  return '';
}

// Per header cell the key it fills; a key only for the first header that
// names it, so no two columns fill one field.
export function mapHeaders(header, kind) {
  const used = new Set();
  return (header || []).map((h) => {
    const key = columnFor(h, kind);
    if (!key || used.has(key)) return '';
    used.add(key);
    return key;
  });
}

// The kind a sheet holds: the one whose name the sheet bears, else the one
// whose columns its headers name most (at least all required ones); "" when
// none fits (an explanation sheet, for example).
export function guessKind(sheetName, header, kinds) {
  const name = headerKey(sheetName);
  const named = kinds.find(
    (k) => name && (name === headerKey(k.label) || name.startsWith(headerKey(k.label))),
  );
  if (named) return named.key;
  let best = '';
  let bestCount = 0;
  for (const kind of kinds) {
    const keys = mapHeaders(header, kind).filter(Boolean);
    const required = kind.columns.filter((c) => c.required).map((c) => c.key);
    if (!required.every((k) => keys.includes(k))) continue;
    if (keys.length > bestCount) {
      best = kind.key;
      bestCount = keys.length;
    }
  }
  return best;
}

// The labels of the required columns no header is mapped to.
export function missingColumns(columns, kind) {
  if (!kind) return [];
  return kind.columns.filter((c) => c.required && !columns.includes(c.key)).map((c) => c.label);
}

// The rows below the header that hold anything, with their line in the
// sheet (the header is line 1) and exactly `width` cells.
export function dataRows(rows, width) {
  const out = [];
  for (let i = 1; i < (rows || []).length; i += 1) {
    const cells = (rows[i] || []).slice(0, width).map((c) => String(c ?? ''));
    if (!cells.some((c) => c.trim() !== '')) continue;
    while (cells.length < width) cells.push('');
    out.push({ line: i + 1, cells });
  }
  return out;
}

// The number of columns a sheet has: its widest row.
export function sheetWidth(rows) {
  return (rows || []).reduce((w, r) => Math.max(w, (r || []).length), 0);
}

// A sheet of the file as the tab shows and maps it.
export function sheetModel(sheet, kinds) {
  const rows = Array.isArray(sheet?.rows) ? sheet.rows : [];
  const width = sheetWidth(rows);
  const header = Array.from({ length: width }, (_, j) => String(rows[0]?.[j] ?? ''));
  const kindKey = guessKind(sheet?.name, header, kinds);
  const kind = kinds.find((k) => k.key === kindKey);
  return {
    name: String(sheet?.name || ''),
    header,
    kind: kindKey,
    columns: kind ? mapHeaders(header, kind) : header.map(() => ''),
    rows: dataRows(rows, width),
  };
}
