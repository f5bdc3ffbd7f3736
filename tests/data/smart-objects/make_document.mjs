// Assembles smart-objects.psd with ag-psd from the pictures make_pictures.py drew: a background
// and three embedded smart objects (PNG contents), tilted, in perspective and with a custom warp.
// Usage: node make_document.mjs PICTURES_DIR OUT.psd   (ag-psd and pngjs installed beside it)
import fs from 'node:fs';
import path from 'node:path';
import { writePsd } from 'ag-psd';
import { PNG } from 'pngjs';

const [dir, out] = process.argv.slice(2);
const spec = JSON.parse(fs.readFileSync(path.join(dir, 'layers.json'), 'utf8'));
const png = (name) => PNG.sync.read(fs.readFileSync(path.join(dir, name)));
const imageData = (p) => ({ width: p.width, height: p.height, data: new Uint8ClampedArray(p.data) });

const background = new Uint8ClampedArray(spec.width * spec.height * 4);
for (let y = 0; y < spec.height; ++y) {
  for (let x = 0; x < spec.width; ++x) {
    const i = (y * spec.width + x) * 4;
    background.set([235 - y / 8, 230 - y / 8, 220 - x / 20, 255], i);
  }
}

const ids = ['3f1c2a10-5b6d-4e7f-8a9b-0c1d2e3f4a5b', '7a8b9c0d-1e2f-4a3b-8c4d-5e6f7a8b9c0d',
  'c0d1e2f3-a4b5-4c6d-9e7f-8091a2b3c4d5'];
const children = [{ name: 'background', imageData: { width: spec.width, height: spec.height, data: background } }];
const linkedFiles = [];
spec.layers.forEach((layer, i) => {
  const pixels = png(layer.pixels);
  // Photoshop keeps an affine "Trnf" beside the perspective corners; the affine one here is the
  // parallelogram through the top-left, top-right and bottom-left corners.
  const c = layer.corners;
  const affine = [c[0], c[1], c[2], c[3], c[2] + c[6] - c[0], c[3] + c[7] - c[1], c[6], c[7]];
  const placedLayer = {
    id: ids[i], placed: ids[i], type: 'raster', transform: affine, nonAffineTransform: c,
    width: layer.width, height: layer.height, resolution: { value: 72, units: 'Density' },
  };
  if (layer.mesh) {
    placedLayer.warp = {
      style: 'custom', value: 0, perspective: 0, perspectiveOther: 0, rotate: 'horizontal',
      bounds: { top: { value: 0, units: 'Pixels' }, left: { value: 0, units: 'Pixels' },
        bottom: { value: layer.height, units: 'Pixels' }, right: { value: layer.width, units: 'Pixels' } },
      uOrder: 4, vOrder: 4, customEnvelopeWarp: { meshPoints: layer.mesh.map(([x, y]) => ({ x, y })) },
    };
  }
  children.push({ name: layer.name, left: layer.left, top: layer.top, imageData: imageData(pixels), placedLayer });
  linkedFiles.push({ id: ids[i], name: `${layer.name}.png`, type: 'png ', data: fs.readFileSync(path.join(dir, layer.contents)) });
});
const psd = { width: spec.width, height: spec.height, children, linkedFiles };
fs.writeFileSync(out, Buffer.from(writePsd(psd, { generateThumbnail: false })));
