// The list pages at the two window sizes the program is laid out for: at
// 1440×900 every list fits without sideways scrolling; at 1180×720 a list may
// scroll sideways, but scrolled to its end no column lies under the
// right-fixed columns.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, screenshot, signInThroughForm } from './harness.mjs';

let app;

before(async () => {
  app = await startApp();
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
