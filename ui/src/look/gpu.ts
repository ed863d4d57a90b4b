/**
 * Whether the page is drawn with a GPU. Without one (the --no-gpu start, remote desktops, old
 * drivers) every extra full-window layer and every moving backdrop costs frames that the list,
 * the lyrics and the controls need, so the look keeps its backdrop still there.
 */
export function drawnWithGpu(): boolean {
  try {
    const gl = document.createElement('canvas').getContext('webgl');
    if (!gl) return false;
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const renderer = info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : '';
    return !/swiftshader|llvmpipe|softpipe|software/i.test(renderer);
  } catch {
    return false;
  }
}
