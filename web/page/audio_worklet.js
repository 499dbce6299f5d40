// The page's sound: the machine's 48000 Hz 16-bit stereo frames in a queue, played in the
// audio thread by a worklet, or on the main thread by a script processor where no worklet can
// load (the page includes this file for that too). Play starts once a little is queued; after
// that a queue that runs dry plays silence and counts an underrun. Muted, it goes on taking the
// frames at their pace and plays silence in their place, so that time and pictures go on.
'use strict';

class FrostwickSoundQueue {
  // `step`: machine frames per output frame (1 at 48000 Hz).
  constructor(step) {
    this.step = step;
    this.blocks = [];
    this.offset = 0;      // frames of blocks[0] already taken
    this.queued = 0;
    this.position = 0;    // the fraction between two machine frames, when rates differ
    this.started = false;
    this.played = 0;
    this.underruns = 0;
    this.dry = false;
    this.muted = false;
    this.loudest = 0;     // since the last report, in the 16-bit frames' units
  }

  static get PREFILL_FRAMES() { return 2400; }

  push(block) {
    this.blocks.push(block);
    this.queued += block.length / 2;
  }

  // Fills the two channels; the frame under the play position, stepped by `step`.
  pull(left, right) {
    if (!this.started) {
      if (this.queued < FrostwickSoundQueue.PREFILL_FRAMES) {
        left.fill(0);
        right.fill(0);
        return;
      }
      this.started = true;
    }
    for (let index = 0; index < left.length; ++index) {
      if (this.queued === 0) {
        if (!this.dry) ++this.underruns;
        this.dry = true;
        left[index] = 0;
        right[index] = 0;
        continue;
      }
      this.dry = false;
      const block = this.blocks[0];
      const leftSample = this.muted ? 0 : block[this.offset * 2];
      const rightSample = this.muted ? 0 : block[this.offset * 2 + 1];
      left[index] = leftSample / 32768;
      right[index] = rightSample / 32768;
      this.loudest = Math.max(this.loudest, Math.abs(leftSample), Math.abs(rightSample));
      this.position += this.step;
      while (this.position >= 1 && this.queued > 0) {
        this.position -= 1;
        ++this.offset;
        ++this.played;
        --this.queued;
        if (this.offset * 2 >= this.blocks[0].length) {
          this.blocks.shift();
          this.offset = 0;
        }
      }
    }
  }

  report() {
    const loudest = this.loudest / 32768;
    this.loudest = 0;
    return {played: this.played, underruns: this.underruns, started: this.started, loudest};
  }
}

if (typeof AudioWorkletProcessor !== 'undefined') {
  class FrostwickSoundProcessor extends AudioWorkletProcessor {
    constructor() {
      super();
      this.queue = new FrostwickSoundQueue(48000 / sampleRate);
      this.quanta = 0;
      // The page's frames, or a word to mute or not.
      this.port.onmessage = event => {
        if (event.data instanceof Int16Array) {
          this.queue.push(event.data);
        } else {
          this.queue.muted = Boolean(event.data.muted);
        }
      };
    }

    process(inputs, outputs) {
      const channels = outputs[0];
      this.queue.pull(channels[0], channels[1] || channels[0]);
      // About every 21 ms the page hears how far the sound has come.
      if (++this.quanta % 8 === 0) this.port.postMessage(this.queue.report());
      return true;
    }
  }
  registerProcessor('frostwick-sound', FrostwickSoundProcessor);
}
