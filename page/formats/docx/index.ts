// The Word format as the rest of the page sees it.

export { DOCX_TYPE, isDocx, readDocx, type DocxImport } from "./read_docx";
export { textShape } from "./preserving";
export {
  FEATURE_LABELS,
  IN_PLACE_BLOCKERS,
  isStory,
  STORY_TYPES,
  WordSource,
  WordStory,
  type MissingStory,
  type Projection,
  type RegionBinding,
  type SectionSlots,
  type StoryKind,
  type StorySlot,
  type TextShape,
  type WordPageNumbering,
  type WordSection,
  type WordSourceSnapshot,
} from "./word_source";
export {
  collectPictures,
  numberingXml,
  parseDataUrl,
  stylesXml,
  writeDocx,
  type DataUrl,
} from "./write_docx";
export {
  cssColorToHex,
  cssLengthToPoints,
  elementFormat,
  escapeXml,
  mmToTwips,
  runPropertiesXml,
  styleFormat,
  WordWriter,
  WRITER_BLOCK_TAGS,
  type ListDefinition,
  type PictureRecord,
  type PictureRecords,
  type RunFormat,
  type WriterContext,
  type WriterRelationship,
} from "./writer";
