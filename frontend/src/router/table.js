// The fixed table of pages and menu groups. A page appears only when its
// folder src/views/<key>/index.vue exists (see pages.js).

// Menu keys in the order the first permitted page is searched.
export const MENU_ORDER = [
  'dashboard',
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
  'report',
  'record',
  'setting',
  'log',
  'about',
];

export const PAGE_TITLES = {
  dashboard: '工作台',
  pond: '塘口管理',
  batch: '养殖批次',
  feed: '投喂管理',
  water: '水质监测',
  disease: '病害与用药',
  stock: '库存管理',
  harvest: '捕捞销售',
  device: '设备管理',
  labor: '用工管理',
  cost: '成本统计',
  report: '统计报表',
  record: '档案',
  setting: '系统设置',
  log: '操作日志',
  about: '关于我们',
};

// Side menu groups in display order; each item: menu key, label, icon name.
export const MENU_GROUPS = [
  {
    title: '日常经营',
    items: [
      ['dashboard', '工作台', 'Odometer'],
      ['pond', '塘口管理', 'Location'],
      ['batch', '养殖批次', 'Files'],
      ['feed', '投喂管理', 'Food'],
      ['water', '水质监测', 'DataLine'],
      ['disease', '病害与用药', 'FirstAidKit'],
    ],
  },
  {
    title: '产销管理',
    items: [
      ['stock', '库存管理', 'Box'],
      ['harvest', '捕捞销售', 'Money'],
      ['device', '设备管理', 'SetUp'],
      ['labor', '用工管理', 'User'],
    ],
  },
  {
    title: '经营分析',
    items: [
      ['cost', '成本统计', 'TrendCharts'],
      ['report', '统计报表', 'DataAnalysis'],
      ['record', '档案', 'Notebook'],
    ],
  },
  {
    title: '系统管理',
    items: [
      ['setting', '系统设置', 'Setting'],
      ['log', '操作日志', 'Document'],
      ['about', '关于我们', 'InfoFilled'],
    ],
  },
].map((g) => ({
  title: g.title,
  items: g.items.map(([key, label, icon]) => ({ key, label, icon, path: `/${key}` })),
}));

export const LOGIN_PATH = '/login';
export const DASHBOARD_PATH = '/dashboard';
// Shown inside the layout to a signed-in user whose role opens no page.
export const NO_ACCESS_PATH = '/no-access';
// The phone layout of the day's work at the pond.
export const PHONE_PATH = '/m';
export const TITLE_SUFFIX = ' - 潮田宝 Tidemarsh';
