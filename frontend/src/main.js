import { createApp } from 'vue';
import { createPinia } from 'pinia';
import ElementPlus from 'element-plus';
import zhCn from 'element-plus/es/locale/lang/zh-cn';
import * as Icons from '@element-plus/icons-vue';
import 'element-plus/dist/index.css';
import './styles/theme.css';

import App from './App.vue';
import { createAppRouter } from './router/index.js';

const app = createApp(App);
app.use(createPinia());
app.use(ElementPlus, { locale: zhCn, size: 'default' });
// Pages name icons as strings (<component :is="'Odometer'" />).
for (const [name, component] of Object.entries(Icons)) app.component(name, component);
app.use(createAppRouter());
app.mount('#app');
