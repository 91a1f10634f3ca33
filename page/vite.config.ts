import { readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { dirname, extname, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { createLogger, type Plugin } from 'vite'
import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

const require = createRequire(import.meta.url)

// The page names its two faces after the files it asks for; the font files
// themselves come from the npm package at build time and are never committed.
const fontFiles: Record<string, string> = {
  'font/Nunito Sans-Bold600.ttf': '@expo-google-fonts/nunito-sans/600SemiBold/NunitoSans_600SemiBold.ttf',
  'font/Nunito Sans-Bold700.ttf': '@expo-google-fonts/nunito-sans/700Bold/NunitoSans_700Bold.ttf',
}

function nunitoSansFonts(): Plugin {
  return {
    name: 'tessel-fonts',
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const path = decodeURIComponent((req.url ?? '').split('?')[0]).replace(/^\//, '')
        const source = fontFiles[path]
        if (!source) return next()
        res.setHeader('Content-Type', 'font/ttf')
        res.end(readFileSync(require.resolve(source)))
      })
    },
    generateBundle() {
      for (const [fileName, source] of Object.entries(fontFiles)) {
        this.emitFile({ type: 'asset', fileName, source: readFileSync(require.resolve(source)) })
      }
    },
  }
}

// The product the page is built for: its two documents and its slide pictures. The native
// build names the folder; on its own the page is the demo's.
const productDir = resolve(dirname(fileURLToPath(import.meta.url)), process.env.TESSEL_PRODUCT_DIR || '../products/demo')

// Slide pictures are served and emitted under /carousel/, where the look document's `image`
// names them.
function productSlides(): Plugin {
  const slides = resolve(productDir, 'slides')
  const slideFile = (name: string) => resolve(slides, name)
  const slideNames = () => {
    const resource = JSON.parse(readFileSync(resolve(productDir, 'appResource.json'), 'utf8')) as {
      carousel?: { image?: unknown }[]
    }
    return (resource.carousel ?? []).map((slide) => slide.image).filter((name): name is string => typeof name === 'string')
  }
  return {
    name: 'tessel-product-slides',
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const path = decodeURIComponent((req.url ?? '').split('?')[0])
        const name = path.startsWith('/carousel/') ? path.slice('/carousel/'.length) : ''
        if (!name || !slideNames().includes(name)) return next()
        res.setHeader('Content-Type', extname(name) === '.png' ? 'image/png' : 'image/jpeg')
        res.end(readFileSync(slideFile(name)))
      })
    },
    generateBundle() {
      for (const name of new Set(slideNames())) {
        this.emitFile({ type: 'asset', fileName: `carousel/${name}`, source: readFileSync(slideFile(name)) })
      }
    },
  }
}

// The font URLs in the style sheet point at files the plugin above emits, so
// the bundler cannot see them while it rewrites URLs; its warning says nothing.
const logger = createLogger()
const isFontUrlNotice = (message: string) =>
  message.includes('/font/Nunito Sans-') && message.includes("didn't resolve at build time")
for (const level of ['warn', 'warnOnce'] as const) {
  const original = logger[level]
  logger[level] = (message, options) => {
    if (!isFontUrlNotice(message)) original(message, options)
  }
}

export default defineConfig(({ command, mode }) => ({
  customLogger: logger,
  // An explicit address: with the host name "localhost" Vite looks the name up at start-up (the
  // test runner's server too), which fails on a machine without a hosts file.
  server: { host: '127.0.0.1' },
  plugins: [vue(), nunitoSansFonts(), productSlides()],
  resolve: { alias: { '@product': productDir } },
  define: {
    // The scripted stand-in for the native side: the dev server and the
    // screenshots build only. Decided by command and mode, never by NODE_ENV,
    // so no shell setting can carry it into the installer's page.
    __SCRIPTED_HOST__: JSON.stringify(command === 'serve' || mode === 'screenshots'),
    __VUE_OPTIONS_API__: 'false',
    __VUE_PROD_DEVTOOLS__: 'false',
    __VUE_PROD_HYDRATION_MISMATCH_DETAILS__: 'false',
    __VUE_I18N_FULL_INSTALL__: 'false',
    __VUE_I18N_LEGACY_API__: 'false',
    __INTLIFY_PROD_DEVTOOLS__: 'false',
  },
  build: {
    // One script, one page style sheet and the theme sheets; nothing else is split off.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    chunkSizeWarningLimit: 400,
  },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.ts'],
    setupFiles: ['tests/setup/dom.ts'],
    // The colour sheets are data the tests read; other style sheets stay out.
    css: { include: [/styles\/themes\//] },
  },
}))
