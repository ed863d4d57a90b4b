import { signal } from '@preact/signals';
import { bridge } from '../bridge/handle';

let known: boolean | null = null;

/** Known to be drawn in software: every moving frame is then a composite of the whole window on
 *  the CPU (hundreds of percent of a core for a progress bar), so what moves steps instead. */
export const drawnInSoftware = signal(false);

/**
 * Whether the page is drawn with a GPU. Without one (the --no-gpu start, remote desktops, old
 * drivers) every extra full-window layer and every moving backdrop costs frames that the list,
 * the lyrics and the controls need, so the look keeps its backdrop and its bars still there.
 * The native side says so when it asked for software rendering itself; only otherwise does the
 * page ask WebGL for the renderer's name, which costs tens of milliseconds.
 */
export function drawnWithGpu(): boolean {
  if (known === null) {
    known = bridge()?.softwareRendering === true ? false : probeRenderer();
    document.documentElement.dataset.render = known ? 'gpu' : 'software';
    drawnInSoftware.value = !known;
  }
  return known;
}

function probeRenderer(): boolean {
  try {
    const gl = document.createElement('canvas').getContext('webgl');
    if (!gl) return false;
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const renderer = info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : '';
    gl.getExtension('WEBGL_lose_context')?.loseContext();
    return !/swiftshader|llvmpipe|softpipe|software/i.test(renderer);
  } catch {
    return false;
  }
}
