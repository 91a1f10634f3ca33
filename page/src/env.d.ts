/// <reference types="vite/client" />

/** Whether this build plays a scripted installation when the window has no host (vite.config.ts). */
declare const __SCRIPTED_HOST__: boolean

declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}
