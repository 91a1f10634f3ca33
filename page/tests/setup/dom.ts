// jsdom has no PointerEvent; the dialog library listens for pointerdown, which a browser sends
// as one. A MouseEvent of that name carries everything the page and its libraries read.
if (typeof globalThis.window !== 'undefined' && typeof window.PointerEvent === 'undefined') {
  class PointerEvent extends MouseEvent {
    readonly pointerId: number
    readonly pointerType: string
    constructor(type: string, init: PointerEventInit = {}) {
      super(type, init)
      this.pointerId = init.pointerId ?? 1
      this.pointerType = init.pointerType ?? 'mouse'
    }
  }
  Object.assign(window, { PointerEvent })
  Object.assign(globalThis, { PointerEvent })
}
