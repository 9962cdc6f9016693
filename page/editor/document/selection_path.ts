// A selection snapshot that survives the replacement of an element's HTML
// (undo, normalisation, a cancelled column drag). Each point is the
// element-child path from the root element to the element that holds it,
// plus the count of text characters from that element's start to the point.
// Plain data, so history states can hold it and copy it freely.

/** One end of a stored selection. */
export interface SelectionPoint {
  /** Element-child indices (elements only, not text nodes) from the root down. */
  path: number[];
  /** Characters of text nodes from the start of that element up to the point. */
  chars: number;
}

/** A stored selection, kept in its direction. */
export interface SelectionPath {
  anchor: SelectionPoint;
  focus: SelectionPoint;
}
