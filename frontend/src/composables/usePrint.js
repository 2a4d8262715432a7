// window.print() with the page set up for what is printed. In the desktop
// window WebKitGTK answers with GTK's print dialog (which also saves a PDF);
// in a browser, its own.

const SHEET_CLASS = 'tm-sheet-printing';
const PAGE_STYLE_ID = 'tm-print-page';

// Undoes what printPage set: the sheet mode and the page size.
export function endPrint() {
  document.documentElement.classList.remove(SHEET_CLASS);
  document.getElementById(PAGE_STYLE_ID)?.remove();
}

// Prints the page. `sheet`: only the .tm-print-sheet element prints (the
// certificates), without page numbers; `page`: declarations of the @page
// rule for this print ("size: A4 landscape;"). The state is undone after
// printing (afterprint), or at the next print at the latest.
export function printPage({ sheet = false, page = '' } = {}) {
  endPrint();
  if (sheet) document.documentElement.classList.add(SHEET_CLASS);
  if (page || sheet) {
    const style = document.createElement('style');
    style.id = PAGE_STYLE_ID;
    style.media = 'print';
    style.textContent = `@page { ${page} ${sheet ? '@bottom-center { content: none; }' : ''} }`;
    document.head.appendChild(style);
  }
  window.addEventListener('afterprint', endPrint, { once: true });
  window.print();
}
