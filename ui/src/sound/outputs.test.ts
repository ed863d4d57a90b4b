import { describe, expect, it } from 'vitest';
import { choosableOutputs, route, type Output } from './outputs';

const out = (kind: string, deviceId: string, label = '') => ({ kind, deviceId, label });

describe('choosableOutputs', () => {
  it('keeps named outputs once, without inputs, aliases or unreadable entries', () => {
    const got = choosableOutputs([
      out('audiooutput', 'default', 'Default'),
      out('audiooutput', 'communications', 'Communications'),
      out('audioinput', 'mic', 'Microphone'),
      out('audiooutput', 'a1', ' Speakers '),
      out('audiooutput', 'a1', 'Speakers'),
      out('audiooutput', 'b2', ''),
      out('audiooutput', '', ''),
    ]);
    expect(got).toEqual([{ id: 'a1', name: 'Speakers' }, { id: 'b2', name: 'unnamed output' }]);
  });
});

describe('route', () => {
  const listed: Output[] = [{ id: 'a1', name: 'Speakers' }, { id: 'b2', name: 'Headphones' }];
  it.each([
    ['default chosen', '', listed, { sink: '', missing: false }],
    ["Chromium's default alias", 'default', listed, { sink: '', missing: false }],
    ['chosen and there', 'b2', listed, { sink: 'b2', missing: false }],
    ['chosen and gone', 'c3', listed, { sink: '', missing: true }],
    ['every output gone', 'b2', [], { sink: '', missing: true }],
    ['list not readable: try it', 'b2', null, { sink: 'b2', missing: false }],
    ['list not readable, default chosen', '', null, { sink: '', missing: false }],
  ] as const)('%s', (_name, chosen, outputs, want) => {
    expect(route(chosen, outputs)).toEqual(want);
  });
});
