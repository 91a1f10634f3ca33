import { createApp } from 'vue'
import App from './App.vue'
import { hasNativeHost, setNativeHost } from './bridge/native'
import appInfo from '@product/appInfo.json'
import appResource from '@product/appResource.json'
import { chooseTheme, themeSheetUrl } from './config/theme'
import type { AppInfo, AppResource } from './config/types'
import { createTranslator } from './i18n'
import './styles/base.css'

const theme = chooseTheme(appResource as AppResource)
const link = document.createElement('link')
link.rel = 'stylesheet'
link.href = themeSheetUrl(theme)
document.head.appendChild(link)
console.log('theme', theme)

function mount() {
  createApp(App, { appInfo: appInfo as AppInfo, appResource: appResource as AppResource, theme })
    .use(createTranslator(navigator.language))
    .mount('#app')
}

// False in the installer's build, where the bundler then drops the stand-in and
// a page without its host shows an error instead.
if (__SCRIPTED_HOST__ && !hasNativeHost()) {
  void import('./bridge/mock').then(({ createMockHost }) => {
    setNativeHost(createMockHost())
    mount()
  })
} else {
  mount()
}
