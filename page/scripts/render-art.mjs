// Renders the pictures under art/ into public/, where the build picks them up.
// The result pictures are drawn once in the blue theme's colours; every theme
// gets a copy with those colours swapped for its own, read from its colour sheet.
// Needs rsvg-convert (Debian: librsvg2-bin). Run: npm run art
import { execFileSync } from 'node:child_process'
import { mkdirSync, readFileSync, readdirSync } from 'node:fs'
import { dirname, join, relative } from 'node:path'
import { fileURLToPath } from 'node:url'

const root = join(dirname(fileURLToPath(import.meta.url)), '..')
const THEMES = ['blue', 'green', 'orange', 'cyan']
const RESULT_SIZE = { width: 180, height: 120 }

function themeColours(theme) {
  const css = readFileSync(join(root, 'src/styles/themes', `${theme}.css`), 'utf8')
  return Object.fromEntries([...css.matchAll(/(--[\w-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]))
}

function mix(a, b, t) {
  const channels = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16))
  const [x, y] = [channels(a), channels(b)]
  return '#' + x.map((v, i) => Math.round(v + (y[i] - v) * t).toString(16).padStart(2, '0').toUpperCase()).join('')
}

// The drawing's colours, by the role each plays in a theme.
function palette(theme) {
  const c = themeColours(theme)
  return {
    accent: c['--primary-btn-default'],
    light: c['--primary-btn-hover'],
    deep: c['--primary-btn-active'],
    tint: c['--progress-bg-color'],
    ink: c['--primary-color'],
    mid: mix(c['--progress-bg-color'], c['--primary-color'], 0.28),
  }
}

function render(svg, output, size) {
  mkdirSync(dirname(output), { recursive: true })
  const sizeArgs = size ? ['-w', String(size.width), '-h', String(size.height)] : []
  execFileSync('rsvg-convert', [...sizeArgs, '-o', output], { input: svg })
  console.log('wrote', relative(root, output))
}

const source = palette('blue')
for (const picture of ['succeed', 'error']) {
  const svg = readFileSync(join(root, 'art/result', `${picture}.svg`), 'utf8')
  for (const theme of THEMES) {
    const target = palette(theme)
    let themed = svg
    for (const [role, hex] of Object.entries(source)) themed = themed.replaceAll(new RegExp(hex, 'gi'), target[role])
    render(themed, join(root, 'public', theme, `${picture}.png`), RESULT_SIZE)
  }
}

// The demo product's slides and icon, drawn here too; other products bring their own pictures.
const demo = join(root, '../products/demo')
for (const file of readdirSync(join(demo, 'art')).filter((name) => /^slide.*\.svg$/.test(name)).sort()) {
  render(readFileSync(join(demo, 'art', file)), join(demo, 'slides', file.replace(/\.svg$/, '.png')))
}
render(readFileSync(join(demo, 'art/icon.svg')), join(demo, 'icon.png'), { width: 1024, height: 1024 })
