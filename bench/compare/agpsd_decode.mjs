// Times ag-psd reading a document with layer image data (npm install in this folder first).
import { readFileSync } from 'node:fs';
import { readPsd, initializeCanvas } from 'ag-psd';

// Without a canvas factory ag-psd silently skips all pixels; plain ImageData objects suffice.
initializeCanvas(
  () => { throw new Error('no canvas'); },
  (width, height) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) }),
);

const bytes = readFileSync(process.argv[2]);
const start = process.hrtime.bigint();
const psd = readPsd(bytes, { useImageData: true, skipCompositeImageData: false });
let layers = 0;
const walk = (children) => {
  for (const child of children ?? []) {
    if (child.imageData) layers++;
    walk(child.children);
  }
};
walk(psd.children);
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
console.log(`ag-psd: ${layers} layers with pixels in ${seconds.toFixed(3)} s`);
