// Every icon of @element-plus/icons-vue as a global component, so that the
// menu, StatCard and the pages can name an icon as a string
// (<component :is="'Odometer'" />, <el-button icon="Download">). Only the
// signed-in layout calls this, which keeps the set out of the sign-in page's
// download. The set is taken from the package's "global" entry, a module of
// its own: importing it from the main entry, which Element Plus's widgets and
// the sign-in page also import, would put the whole set in a chunk they share.
import { icons } from '@element-plus/icons-vue/global';

export function registerIcons(app) {
  for (const [name, component] of Object.entries(icons)) {
    if (!app.component(name)) app.component(name, component);
  }
}
