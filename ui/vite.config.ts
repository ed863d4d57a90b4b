import { existsSync } from 'node:fs';
import { defineConfig } from 'vitest/config';

// Inter comes from Debian's fonts-inter-variable. The page and the installer's windows both read
// the variable TTF files from ui/fonts/inter, so they keep their names there.
const INTER_DIRS = [process.env.SONVEY_INTER_DIR, '/usr/share/fonts/truetype/inter-vf', '/usr/share/fonts/truetype/inter'];
const interDir = INTER_DIRS.find((dir) => dir && existsSync(`${dir}/Inter-roman.var.ttf`));

export default defineConfig(({ command, mode }) => {
  if (!interDir && command === 'build' && mode !== 'test') {
    throw new Error('Inter not found: install fonts-inter-variable or set SONVEY_INTER_DIR');
  }
  return {
    // Relative addresses: the files load from zk://app/ and from any folder in tests.
    base: './',
    resolve: { alias: { '@inter': interDir ?? '/nonexistent' } },
    esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
    build: {
      outDir: 'dist',
      emptyOutDir: true,
      // Qt 6.4's web engine is Chromium 102.
      target: 'chrome102',
      cssTarget: 'chrome102',
      assetsInlineLimit: 0,
      modulePreload: { polyfill: false },
      reportCompressedSize: false,
      rollupOptions: {
        output: {
          assetFileNames: (asset) =>
            (asset.names ?? []).some((n) => n.endsWith('.ttf')) ? 'fonts/inter/[name][extname]' : 'assets/[name]-[hash][extname]',
        },
      },
    },
    test: {
      include: ['src/**/*.test.ts'],
      environment: 'node',
    },
  };
});
