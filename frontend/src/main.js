import { createApp } from 'vue';
import { createPinia } from 'pinia';
import { provideGlobalConfig } from 'element-plus';
import zhCn from 'element-plus/es/locale/lang/zh-cn';
// Element Plus's variables first so the theme below overrides them; the
// widgets bring their own stylesheets with them. ElMessage is called as a
// function, which no template reveals, so its styles come in by hand.
import 'element-plus/es/components/base/style/css';
import 'element-plus/es/components/message/style/css';
import './styles/theme.css';
import './styles/print.css';

import App from './App.vue';
import { createAppRouter } from './router/index.js';
import { showError } from './api/client.js';

const app = createApp(App);
// A fault that escapes a page's handler is logged and shown like a failed
// request; a failure the request layer has shown already is not shown again.
app.config.errorHandler = (err, _instance, info) => {
  console.error(err, info);
  if (err instanceof Error) showError(err);
};
app.use(createPinia());
// What installing the whole library would configure: the Chinese texts (pager,
// pickers, message boxes) and the size, for every widget and for the message
// functions that render outside the component tree.
provideGlobalConfig({ locale: zhCn, size: 'default' }, app, true);
app.use(createAppRouter());
app.mount('#app');
