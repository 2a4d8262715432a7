import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';
import Components from 'unplugin-vue-components/vite';
import { ElementPlusResolver } from 'unplugin-vue-components/resolvers';

// Page chunks are all called index.vue; name each after its folder
// ("views/pond/index.vue" -> "Pond") so the asset names stay readable.
function chunkName(chunk) {
  const id = chunk.facadeModuleId || '';
  const view = id.match(/\/views\/([^/]+)\/index\.vue$/);
  if (view) return view[1].charAt(0).toUpperCase() + view[1].slice(1);
  const file = id.match(/\/([^/]+)\.(vue|js)$/);
  return file && file[1] !== 'index' ? file[1] : chunk.name;
}

export default defineConfig({
  // Absolute asset paths: the window serves dist at the root of its own
  // scheme and the headless server at the root of its address.
  base: '/',
  plugins: [
    vue(),
    // Each <el-*> tag and v-loading imports its own Element Plus component and
    // stylesheet, so a chunk carries only the widgets it shows. Our own
    // components are imported by hand (dirs: []), and no declaration file is
    // written into the tree.
    Components({ resolvers: [ElementPlusResolver({ importStyle: 'css' })], dirs: [], dts: false }),
  ],
  // `npm run dev` against a headless program: TIDEMARSH_API=http://127.0.0.1:PORT
  server: process.env.TIDEMARSH_API ? { proxy: { '/api': process.env.TIDEMARSH_API } } : {},
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 1500,
    assetsInlineLimit: 0, // the logo stays a PNG file
    rollupOptions: {
      output: {
        chunkFileNames: (chunk) => `assets/${chunkName(chunk)}-[hash].js`,
      },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/__tests__/*.test.js'],
    // Run Element Plus through Vite as the build does. Loaded by Node
    // directly, its default import of the CommonJS async-validator is the
    // module object, every form rule throws and validate() resolves true.
    server: { deps: { inline: ['element-plus'] } },
  },
});
