// The list pages at the two window sizes the program is laid out for: at
// 1440×900 every list fits without sideways scrolling, and no date, order or
// batch number, status tag or money figure wraps or is cut; at 1180×720 a
// list may scroll sideways, but scrolled to its end no column lies under the
// right-fixed columns.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { adminApi } from './api.mjs';
import { startApp, screenshot, signInThroughForm } from './harness.mjs';

let app;
// The longest conclusion a water record can have.
const ALL_FINDINGS = 'pH偏高；溶氧偏低；氨氮偏高；亚硝酸盐偏高';

before(async () => {
  app = await startApp();
  const api = await adminApi(app.baseURL);
  const pond = (await api('GET', '/ponds/options')).list[0];
  const now = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  const today = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
  await api('POST', '/waters', {
    log_time: `${today} 23:59:00`,
    pond_id: pond.id,
    temp: 26,
    ph: 9.6,
    do: 1.2,
    nh3: 3,
    no2: 2,
    transparency: 30,
    operator: '',
    remark: '',
  });
});
after(async () => {
  await app?.stop();
});

const LIST_PAGES = [
  'pond',
  'batch',
  'feed',
  'water',
  'disease',
  'stock',
  'harvest',
  'device',
  'labor',
  'cost',
  'log',
];

// Opens a list page and waits until its first table shows rows.
async function openList(page, key) {
  await page.goto(`${app.baseURL}/#/${key}`);
  await page.locator('.layout__content .el-table__body-wrapper .el-table__row').first().waitFor();
  await page.waitForLoadState('networkidle');
}

// Widths of the page's first visible table: its scrolled body and the room it has.
const tableWidths = (page) =>
  page.evaluate(() => {
    const table = [...document.querySelectorAll('.layout__content .el-table')].find(
      (t) => t.offsetParent,
    );
    const wrap = table.querySelector('.el-table__body-wrapper .el-scrollbar__wrap');
    return { content: wrap.scrollWidth, room: wrap.clientWidth };
  });

// Scrolls the first visible table to its right end and measures, in its
// first row, the last scrolling cell against the first right-fixed cell.
// null when the table has no right-fixed column.
const fixedEdgeAtEnd = (page) =>
  page.evaluate(() => {
    const table = [...document.querySelectorAll('.layout__content .el-table')].find(
      (t) => t.offsetParent,
    );
    const wrap = table.querySelector('.el-table__body-wrapper .el-scrollbar__wrap');
    const cells = [...table.querySelector('.el-table__body-wrapper .el-table__row').children];
    const firstFixed = cells.findIndex((c) => c.classList.contains('el-table-fixed-column--right'));
    if (firstFixed < 1) return null;
    wrap.scrollLeft = wrap.scrollWidth;
    const scrolled = cells[firstFixed - 1].getBoundingClientRect();
    const fixed = cells[firstFixed].getBoundingClientRect();
    wrap.scrollLeft = 0;
    return {
      scrolledRight: scrolled.right,
      fixedLeft: fixed.left,
      column: table.querySelectorAll('.el-table__header th')[firstFixed - 1]?.textContent.trim(),
    };
  });

describe('list layout', () => {
  it('every list fits a 1440×900 window without sideways scrolling', async () => {
    const page = await app.newPage({ width: 1440, height: 900 });
    await signInThroughForm(page, app.baseURL);
    for (const key of LIST_PAGES) {
      await openList(page, key);
      // the table settles its column widths after the rows arrive
      await page
        .waitForFunction(
          () => {
            const table = [...document.querySelectorAll('.layout__content .el-table')].find(
              (t) => t.offsetParent,
            );
            const wrap = table?.querySelector('.el-table__body-wrapper .el-scrollbar__wrap');
            return wrap && wrap.scrollWidth <= wrap.clientWidth + 1;
          },
          null,
          { timeout: 3000 },
        )
        .catch(() => {});
      const { content, room } = await tableWidths(page);
      await screenshot(page, `list-${key}-1440x900`);
      assert.ok(content <= room + 1, `${key}: table is ${content} px wide in ${room} px`);
    }
    await page.context().close();
  });

  it('at 1180×720 the page does not overflow and the fixed columns cover nothing at the end of a scroll', async () => {
    const page = await app.newPage({ width: 1180, height: 720 });
    await signInThroughForm(page, app.baseURL);
    for (const key of LIST_PAGES) {
      await openList(page, key);
      await screenshot(page, `list-${key}-1180x720`);
      const overflow = await page.evaluate(() => {
        const c = document.querySelector('.layout__content');
        return c.scrollWidth - c.clientWidth;
      });
      assert.ok(overflow <= 1, `${key}: the content area overflows by ${overflow} px`);
      const edge = await fixedEdgeAtEnd(page);
      if (edge) {
        assert.ok(
          edge.scrolledRight <= edge.fixedLeft + 1,
          `${key}: "${edge.column}" ends at ${edge.scrolledRight}, under the fixed column at ${edge.fixedLeft}`,
        );
      }
    }
    await page.context().close();
  });
});

// Cells that must stay whole: dates, order and batch numbers, money figures
// and status tags. For each such cell of the first visible table (body and
// total row) the reasons it fails: on two lines, or wider than its column.
const brokenCells = (page) =>
  page.evaluate(() => {
    const WHOLE = [
      /^\d{4}-\d{2}(-\d{2})?( \d{2}:\d{2}(:\d{2})?)?$/,
      /^(B|SO)\d{4}-\d+$/,
      /^-?[\d,]+\.\d{2}$/,
    ];
    const table = [...document.querySelectorAll('.layout__content .el-table')].find(
      (t) => t.offsetParent,
    );
    const heads = [...table.querySelectorAll('.el-table__header th')].map((th) =>
      th.textContent.trim(),
    );
    const rows = [
      ...table.querySelectorAll('.el-table__body-wrapper .el-table__row'),
      ...table.querySelectorAll('.el-table__footer-wrapper tr'),
    ];
    const found = [];
    for (const row of rows) {
      [...row.children].forEach((td, i) => {
        const cell = td.querySelector('.cell');
        if (!cell) return;
        const text = cell.textContent.trim();
        const tag = cell.querySelector('.el-tag');
        if (!tag && !WHOLE.some((re) => re.test(text))) return;
        // the water conclusion may be cut: it carries its whole text in a tooltip
        if (heads[i] === '检测结论' && cell.querySelector('[data-tooltip]')) return;
        // the content's own width against the room inside the padding: a
        // fraction of a pixel too many already draws the "…"
        const style = getComputedStyle(cell);
        const line = parseFloat(style.lineHeight) || 23;
        const room =
          cell.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        const range = document.createRange();
        range.selectNodeContents(cell);
        if (cell.getBoundingClientRect().height > line * 1.5)
          found.push(`${heads[i]} "${text}" wraps`);
        else if (range.getBoundingClientRect().width > room + 0.01)
          found.push(`${heads[i]} "${text}" is cut`);
      });
    }
    return found;
  });

describe('whole figures', () => {
  it('at 1440×900 no date, number, tag or money figure of a list wraps or is cut', async () => {
    const page = await app.newPage({ width: 1440, height: 900 });
    await signInThroughForm(page, app.baseURL);
    // each page with the tabs to look at after its first list
    const lists = [
      ['pond'],
      ['batch'],
      ['feed'],
      ['water'],
      ['disease'],
      ['stock'],
      ['harvest'],
      ['device'],
      ['labor', '出勤登记', '工资结算'],
      ['cost'],
      ['log'],
    ];
    const problems = [];
    const look = async (where) => {
      // the table lays out its columns, and its total row, after the rows arrive
      await page.waitForFunction(() => {
        const table = [...document.querySelectorAll('.layout__content .el-table')].find(
          (t) => t.offsetParent,
        );
        const cells = [...(table?.querySelectorAll('.el-table__footer-wrapper .cell') ?? [])];
        return table && cells.every((c) => c.getBoundingClientRect().width > 0);
      });
      for (const p of await brokenCells(page)) problems.push(`${where}: ${p}`);
    };
    for (const [key, ...tabs] of lists) {
      await openList(page, key);
      await look(key);
      const total = page.locator('.layout__content .el-table__footer-wrapper');
      if (await total.count()) {
        await total.scrollIntoViewIfNeeded();
        await screenshot(page, `list-${key}-total-1440x900`);
      }
      for (const tab of tabs) {
        await page.getByRole('tab', { name: tab }).click();
        await page.locator('.el-tab-pane:visible .el-table__row').first().waitFor();
        await page.waitForLoadState('networkidle');
        await screenshot(page, `list-${key}-${tab}-1440x900`);
        await look(`${key}/${tab}`);
      }
    }
    assert.deepEqual(problems, []);

    // the longest conclusion is there in full on hover
    await openList(page, 'water');
    await page.locator('.water-result', { hasText: '亚硝酸盐' }).first().hover();
    await page.locator('.el-popper', { hasText: ALL_FINDINGS }).waitFor();
    await page.context().close();
  });
});
