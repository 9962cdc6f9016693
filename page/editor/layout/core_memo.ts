// The paginator's native core calls, remembered by their exact arguments.
//
// Every core operation is a pure function of its numbers (the core keeps no
// state), so an answer once received for an argument tuple is the answer for
// that tuple for ever. A call costs a synchronous round trip (about half a
// millisecond in the desktop engine), and re-layouts ask mostly the same
// questions again: the key is the operation and the arguments exactly as they
// are sent (String(n) writes the same text as the packet's JSON, -0 included),
// so a remembered answer is never used for a question the core was not asked.

import {
  corePageAt,
  pageCount,
  pageScan,
  pageTarget,
  viewColumns,
  viewPageAt,
  viewX,
  viewY,
} from "../../core";

/** Answers kept before the memory is cleared and starts again. */
const MEMO_LIMIT = 200_000;
/** Scans remembered, whose keys are longer. */
const SCAN_LIMIT = 4_000;

/** Counters of one paginator's core traffic, for benchmarks and tests. */
export interface CoreCallCounts {
  /** Calls that went to the core. */
  calls: number;
  /** Questions answered from memory. */
  hits: number;
}

export class CoreMemo {
  readonly counts: CoreCallCounts = { calls: 0, hits: 0 };
  private readonly answers = new Map<string, number>();
  private readonly scans = new Map<string, number>();

  private ask(key: string, call: () => number, answers = this.answers, limit = MEMO_LIMIT): number {
    const known = answers.get(key);
    if (known !== undefined) {
      this.counts.hits++;
      return known;
    }
    this.counts.calls++;
    const answer = call();
    if (answers.size >= limit) answers.clear();
    answers.set(key, answer);
    return answer;
  }

  /**
   * The first of the units that `pageTarget` would move (see the core's
   * `pageScan`); `units` holds top, height and break flag per unit. The
   * units before it are remembered as left in place by `moveTarget`.
   */
  pageScan(pitch: number, contentHeight: number, forced: number, units: Float64Array): number {
    let key = `s${pitch},${contentHeight},${forced}`;
    for (const value of units) key += `,${value}`;
    const still = this.ask(
      key,
      () => {
        const bytes = new Uint8Array(units.length * 8);
        const view = new DataView(bytes.buffer);
        units.forEach((value, i) => view.setFloat64(i * 8, value, true));
        return pageScan(pitch, contentHeight, forced, bytes);
      },
      this.scans,
      SCAN_LIMIT,
    );
    let breakPage = forced;
    for (let i = 0; i < still; i++) {
      const top = units[3 * i]!;
      if (this.answers.size >= MEMO_LIMIT) this.answers.clear();
      this.answers.set(`t${top},${units[3 * i + 1]},${pitch},${contentHeight},${breakPage}`, -1);
      breakPage = units[3 * i + 2] ? Math.floor(top / pitch) : -1;
    }
    return still;
  }

  /**
   * Where `pageTarget` moves a unit, or -1 when it leaves the unit where it
   * is (a negative answer, or one not below the top).
   */
  moveTarget(
    top: number,
    height: number,
    pitch: number,
    contentHeight: number,
    forced: number,
  ): number {
    return this.ask(`t${top},${height},${pitch},${contentHeight},${forced}`, () => {
      const target = pageTarget(top, height, pitch, contentHeight, forced);
      return target >= 0 && target > top ? target : -1;
    });
  }

  /** Whether `moveTarget` with these arguments would be answered from memory. */
  knowsTarget(
    top: number,
    height: number,
    pitch: number,
    contentHeight: number,
    forced: number,
  ): boolean {
    return this.answers.has(`t${top},${height},${pitch},${contentHeight},${forced}`);
  }

  pageCount(bottom: number, pitch: number, forced: number): number {
    return this.ask(`c${bottom},${pitch},${forced}`, () => pageCount(bottom, pitch, forced));
  }

  pageAt(y: number, pitch: number, pages: number): number {
    return this.ask(`a${y},${pitch},${pages}`, () => corePageAt(y, pitch, pages));
  }

  viewColumns(
    pages: number,
    arrangement: number,
    availableWidth: number,
    pageWidth: number,
  ): number {
    return this.ask(`v${pages},${arrangement},${availableWidth},${pageWidth}`, () =>
      viewColumns(pages, arrangement, availableWidth, pageWidth),
    );
  }

  viewX(index: number, columns: number, pageWidth: number): number {
    return this.ask(`x${index},${columns},${pageWidth}`, () => viewX(index, columns, pageWidth));
  }

  viewY(index: number, columns: number, pageHeight: number): number {
    return this.ask(`y${index},${columns},${pageHeight}`, () => viewY(index, columns, pageHeight));
  }

  viewPageAt(
    x: number,
    y: number,
    columns: number,
    width: number,
    height: number,
    pages: number,
  ): number {
    return this.ask(`p${x},${y},${columns},${width},${height},${pages}`, () =>
      viewPageAt(x, y, columns, width, height, pages),
    );
  }
}
