// Page discovery: every folder under src/views with an index.vue is a page.
// Adding a module page means adding its folder; nothing else is edited.

import { MENU_ORDER } from './table.js';

const modules = import.meta.glob('../views/*/index.vue');

// Folder name -> lazy loader of its index.vue.
export const pageLoaders = Object.fromEntries(
  Object.entries(modules).map(([file, load]) => [file.split('/')[2], load]),
);

// Menu keys that have a page, in menu order.
export const availableKeys = MENU_ORDER.filter((key) => key in pageLoaders);
