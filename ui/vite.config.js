import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import tailwindcss from '@tailwindcss/vite';

const root = fileURLToPath(new URL('.', import.meta.url));

// Library code is split into the shared chunks that every page preloads.
function chunkFor(id) {
  if (/node_modules\/react\/jsx-/.test(id)) return 'ui-vendor';
  if (/node_modules\/(react|scheduler)\//.test(id)) return 'react-vendor';
  if (/node_modules\/react-dom\//.test(id)) return 'globals';
  if (/node_modules\/@radix-ui\//.test(id)) return 'ui-vendor';
  if (id.includes('/src/shell/')) return 'shell-interface';
  return undefined;
}

// Each document preloads the shared chunks and links its style sheets in one fixed order.
const PRELOAD_ORDER = ['modulepreload-polyfill', 'rolldown-runtime', 'react-vendor', 'ui-vendor', 'globals', 'shell-interface', 'ResinDesign', 'PerformanceMonitor'];
const STYLE_ORDER = ['globals', 'ResinDesign', 'overlay'];

function rank(order, tag) {
  const name = /\/assets\/(.+)-[\w-]{8}\.(js|css)"/.exec(tag)?.[1];
  const index = order.indexOf(name);
  return index < 0 ? order.length : index;
}

function orderLinks(html, pattern, order) {
  const tags = html.match(pattern) ?? [];
  if (tags.length < 2) return html;
  const sorted = [...tags].sort((a, b) => rank(order, a) - rank(order, b));
  let next = 0;
  return html.replace(pattern, () => sorted[next++]);
}

function orderedHeadLinks() {
  return {
    name: 'corva-ordered-head-links',
    enforce: 'post',
    transformIndexHtml: {
      order: 'post',
      handler(html) {
        const withPreloads = orderLinks(html, /<link rel="modulepreload"[^>]*>/g, PRELOAD_ORDER);
        return orderLinks(withPreloads, /<link rel="stylesheet"[^>]*>/g, STYLE_ORDER);
      },
    },
  };
}

// Bundled libraries carry framework directives that mean nothing in a static page build.
function onwarn(warning, warn) {
  if (warning.code === 'MODULE_LEVEL_DIRECTIVE') return;
  warn(warning);
}

export default defineConfig({
  root,
  base: '/',
  plugins: [tailwindcss(), orderedHeadLinks()],
  // The interaction trace is fixed when the pages are built; released builds leave it unset.
  define: { __CORVA_INTERACTION_TRACE__: JSON.stringify(process.env.CORVA_INTERACTION_TRACE ?? null) },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: true },
    rollupOptions: {
      input: {
        main: resolve(root, 'index.html'),
        onboarding: resolve(root, 'onboarding.html'),
        overlay: resolve(root, 'overlay.html'),
        tooltip: resolve(root, 'tooltip.html'),
      },
      output: { manualChunks: chunkFor },
      onwarn,
    },
  },
});
