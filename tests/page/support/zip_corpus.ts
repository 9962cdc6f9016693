// The ZIP corpus sweep's expectations: every archive of the shared corpus's
// zip/ folder with what opening it gives — refused with one of our
// messages, or opened with how many parts, and which of them failed to
// read or to parse as XML, with which message. A decompressor failure of
// the web engine on corrupt Deflate data is passed on with the engine's own
// words; the table names it "engine Deflate error".

import type { Outcome, PartOutcome, SweepResult } from "./zip_in_page";

/** Every fixed message of the ZIP layer, spelled as the user sees it. */
export const ZIP_MESSAGES = [
  "This is not a Word document (no ZIP directory)",
  "ZIP64 and multi-disk Word documents are unsupported",
  "The Word document directory is damaged",
  "The Word document is damaged",
  "The Word document is password protected",
  "The Word document is too large to expand safely",
  "The Word document contains ambiguous part names",
  "The Word document uses unsupported compression",
  "The Word document expands beyond its permitted size",
  "The Word document contains damaged part data",
  "The Word document contains damaged XML",
  "The Word document contains a forbidden XML document type declaration",
] as const;

function label(outcome: Outcome, method: number | null): string {
  if ((ZIP_MESSAGES as readonly string[]).includes(outcome.message)) return outcome.message;
  if (outcome.name === "TypeError" && method === 8) return "engine Deflate error";
  return `unexpected ${outcome.name}: ${outcome.message}`;
}

/** Why a part failed, reading or parsing as XML ("XML: {message}"), or null. */
export function partFailure(part: PartOutcome): string | null {
  if (!part.read.ok) return label(part.read, part.method);
  if (part.xml && !part.xml.ok) return `XML: ${label(part.xml, null)}`;
  return null;
}

/** One line for a sweep: "refused: {message}" or "opens N parts, k × {failure}, …". */
export function describeSweep({ directory, parts }: SweepResult): string {
  if (!directory.ok) return `refused: ${label(directory, null)}`;
  const failures = new Map<string, number>();
  for (const part of parts) {
    const failure = partFailure(part);
    if (failure !== null) failures.set(failure, (failures.get(failure) ?? 0) + 1);
  }
  const listed = [...failures]
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
    .map(([failure, count]) => `, ${count} × ${failure}`);
  return `opens ${parts.length} part${parts.length === 1 ? "" : "s"}${listed.join("")}`;
}

/** Archive below the corpus folder → what the sweep must give. */
export const CORPUS_OUTCOMES: Readonly<Record<string, string>> = {
  "zip/commons-compress/COMPRESS-208.zip":
    "opens 2 parts, 2 × XML: The Word document contains a forbidden XML document type declaration",
  "zip/commons-compress/COMPRESS-214_unix_symlinks.zip": "opens 21 parts",
  "zip/commons-compress/COMPRESS-227.zip":
    "refused: The Word document contains ambiguous part names",
  "zip/commons-compress/COMPRESS-264.zip": "opens 1 part",
  "zip/commons-compress/COMPRESS-380__COMPRESS-380-dd.zip":
    "opens 5 parts, 1 × The Word document uses unsupported compression, 2 × XML: The Word document contains a forbidden XML document type declaration",
  "zip/commons-compress/COMPRESS-477__split_zip_created_by_zip__split_zip_created_by_zip.z01":
    "refused: This is not a Word document (no ZIP directory)",
  "zip/commons-compress/COMPRESS-477__split_zip_created_by_zip__split_zip_created_by_zip.z02":
    "refused: This is not a Word document (no ZIP directory)",
  "zip/commons-compress/COMPRESS-477__split_zip_created_by_zip__split_zip_created_by_zip.zip":
    "refused: ZIP64 and multi-disk Word documents are unsupported",
  "zip/commons-compress/COMPRESS-477__split_zip_created_by_zip__split_zip_created_by_zip_zip64.z01":
    "refused: This is not a Word document (no ZIP directory)",
  "zip/commons-compress/COMPRESS-477__split_zip_created_by_zip__split_zip_created_by_zip_zip64.z02":
    "refused: This is not a Word document (no ZIP directory)",
  "zip/commons-compress/COMPRESS-477__split_zip_created_by_zip__split_zip_created_by_zip_zip64.zip":
    "refused: ZIP64 and multi-disk Word documents are unsupported",
  "zip/commons-compress/COMPRESS-479.zip": "opens 3 parts",
  "zip/commons-compress/COMPRESS-546.zip":
    "refused: This is not a Word document (no ZIP directory)",
  "zip/commons-compress/COMPRESS-548.zip":
    "refused: This is not a Word document (no ZIP directory)",
  "zip/commons-compress/COMPRESS-621.zip": "refused: The Word document is damaged",
  "zip/commons-compress/COMPRESS-647__test.zip":
    "refused: This is not a Word document (no ZIP directory)",
  "zip/commons-compress/OSX_ArchiveWithNestedArchive.zip":
    "opens 2 parts, 1 × XML: The Word document contains a forbidden XML document type declaration",
  "zip/commons-compress/SHRUNK.ZIP":
    "opens 2 parts, 2 × The Word document uses unsupported compression",
  "zip/commons-compress/archive_with_bytes_after_data.zip":
    "opens 2 parts, 2 × engine Deflate error",
  "zip/commons-compress/archive_with_trailer.zip":
    "refused: This is not a Word document (no ZIP directory)",
  "zip/commons-compress/archives__FreeBSD.zip": "opens 10 parts",
  "zip/commons-compress/archives__SunOS.zip": "opens 10 parts",
  "zip/commons-compress/bla-stored-dd-contradicts-actualsize.zip":
    "refused: The Word document is damaged",
  "zip/commons-compress/bla-stored-dd-nosig.zip": "refused: The Word document is damaged",
  "zip/commons-compress/bla-stored-dd-sizes-differ.zip": "refused: The Word document is damaged",
  "zip/commons-compress/bla-stored-dd.zip": "refused: The Word document is damaged",
  "zip/commons-compress/bla-stored.zip":
    "opens 2 parts, 2 × XML: The Word document contains a forbidden XML document type declaration",
  "zip/commons-compress/bzip2-zip.zip":
    "opens 1 part, 1 × The Word document uses unsupported compression",
  "zip/commons-compress/imploding-4Kdict-2trees.zip":
    "opens 1 part, 1 × The Word document uses unsupported compression",
  "zip/commons-compress/invalid-zip.zip": "refused: This is not a Word document (no ZIP directory)",
  "zip/commons-compress/longpath__minotaur.zip": "opens 19 parts",
  "zip/commons-compress/org__apache__commons__compress__zip__ZipFile-method.zip":
    "refused: The Word document directory is damaged",
  "zip/commons-compress/password-encrypted.zip": "refused: The Word document is password protected",
  "zip/commons-compress/synthetic__long-name__long-name.zip": "opens 1 part",
  "zip/commons-compress/test-winzip.zip": "opens 5 parts",
  "zip/commons-compress/utf8-7zip-test.zip": "opens 3 parts",
  "zip/commons-compress/utf8-winzip-test.zip": "opens 3 parts",
  "zip/commons-compress/zipbomb.xlsx": "opens 19 parts",
  "zip/crafted/overlap_100_cd_entries_share_one_local_file.zip":
    "refused: The Word document is too large to expand safely",
  "zip/crafted/path_traversal_and_absolute_names.zip":
    "refused: The Word document contains ambiguous part names",
  "zip/dotnet-runtime-assets/StrangeZipFiles__dataDescriptor.zip":
    "refused: The Word document contains ambiguous part names",
  "zip/dotnet-runtime-assets/StrangeZipFiles__extradata__emptyWith64KBComment.zip": "opens 0 parts",
  "zip/dotnet-runtime-assets/StrangeZipFiles__extradata__extraDataLHandCDentryAndArchiveComments.zip":
    "opens 1 part",
  "zip/dotnet-runtime-assets/StrangeZipFiles__extradata__extraDataThenZip64.zip":
    "refused: The Word document is damaged",
  "zip/dotnet-runtime-assets/StrangeZipFiles__extradata__zip64ThenExtraData.zip":
    "refused: The Word document is damaged",
  "zip/dotnet-runtime-assets/StrangeZipFiles__filenameTimeAndSizesDifferentInLH.zip":
    "opens 1 part",
  "zip/dotnet-runtime-assets/StrangeZipFiles__largetrailingwhitespacedeflation.zip":
    "opens 4 parts",
  "zip/dotnet-runtime-assets/StrangeZipFiles__normalVerySmall.zip": "opens 1 part",
  "zip/dotnet-runtime-assets/badzipfiles__CDoffsetInBoundsWrong.zip":
    "refused: The Word document directory is damaged",
  "zip/dotnet-runtime-assets/badzipfiles__CDoffsetOutOfBounds.zip":
    "refused: The Word document directory is damaged",
  "zip/dotnet-runtime-assets/badzipfiles__EOCDmissing.zip":
    "refused: This is not a Word document (no ZIP directory)",
  "zip/dotnet-runtime-assets/badzipfiles__HuffmanTreeException.zip":
    "refused: The Word document directory is damaged",
  "zip/dotnet-runtime-assets/badzipfiles__LZMA.zip":
    "opens 1 part, 1 × The Word document uses unsupported compression",
  "zip/dotnet-runtime-assets/badzipfiles__NORMAL.zip": "refused: The Word document is damaged",
  "zip/dotnet-runtime-assets/badzipfiles__compressedSizeOutOfBounds.zip":
    "refused: The Word document is damaged",
  "zip/dotnet-runtime-assets/badzipfiles__invalidDeflate.zip":
    "opens 1 part, 1 × engine Deflate error",
  "zip/dotnet-runtime-assets/badzipfiles__invaliddate.zip": "opens 1 part",
  "zip/dotnet-runtime-assets/badzipfiles__localFileHeaderSignatureWrong.zip":
    "refused: The Word document is damaged",
  "zip/dotnet-runtime-assets/badzipfiles__localFileOffsetOutOfBounds.zip":
    "refused: The Word document is damaged",
  "zip/dotnet-runtime-assets/badzipfiles__nameDuplicates.zip":
    "refused: The Word document contains ambiguous part names",
  "zip/dotnet-runtime-assets/badzipfiles__nameEmpty.zip":
    "refused: The Word document contains ambiguous part names",
  "zip/dotnet-runtime-assets/badzipfiles__nameRooted.zip":
    "refused: The Word document contains ambiguous part names",
  "zip/dotnet-runtime-assets/badzipfiles__nameSlashedAndNonzero.zip": "opens 1 part",
  "zip/dotnet-runtime-assets/badzipfiles__numberOfEntriesDifferent.zip":
    "refused: The Word document directory is damaged",
  "zip/dotnet-runtime-assets/badzipfiles__tttt.zip":
    "opens 2 parts, 1 × The Word document expands beyond its permitted size",
  "zip/dotnet-runtime-assets/compat__InvalidWindowsFileNameChars.zip": "opens 6 parts",
  "zip/dotnet-runtime-assets/compat__Linux_RWXRW_R__.zip": "opens 1 part",
  "zip/dotnet-runtime-assets/compat__NullCharFileName_FromUnix.zip": "opens 1 part",
  "zip/dotnet-runtime-assets/compat__NullCharFileName_FromWindows.zip": "opens 1 part",
  "zip/dotnet-runtime-assets/compat__OSX_RWXRW_R__.zip": "opens 1 part",
  "zip/dotnet-runtime-assets/compat__WindowsInvalid_FromUnix.zip": "opens 1 part",
  "zip/dotnet-runtime-assets/compat__WindowsInvalid_FromWindows.zip": "opens 1 part",
  "zip/dotnet-runtime-assets/compat__backslashes_FromUnix.zip":
    "refused: The Word document contains ambiguous part names",
  "zip/dotnet-runtime-assets/compat__backslashes_FromWindows.zip":
    "refused: The Word document contains ambiguous part names",
  "zip/dotnet-runtime-assets/compat__net45_unicode.zip": "opens 1 part",
  "zip/dotnet-runtime-assets/compat__packaging.package":
    "opens 2 parts, 1 × XML: The Word document contains damaged XML",
  "zip/dotnet-runtime-assets/refzipfiles__appended.zip":
    "refused: This is not a Word document (no ZIP directory)",
  "zip/dotnet-runtime-assets/refzipfiles__empty.zip": "opens 0 parts",
  "zip/dotnet-runtime-assets/refzipfiles__emptydir.zip": "opens 1 part",
  "zip/dotnet-runtime-assets/refzipfiles__encrypted_entries_aes256.zip":
    "refused: The Word document is password protected",
  "zip/dotnet-runtime-assets/refzipfiles__encrypted_entries_mixed.zip":
    "refused: The Word document is password protected",
  "zip/dotnet-runtime-assets/refzipfiles__encrypted_entries_weak.zip":
    "refused: The Word document is password protected",
  "zip/dotnet-runtime-assets/refzipfiles__explicitdir1.zip": "opens 2 parts",
  "zip/dotnet-runtime-assets/refzipfiles__fake64.zip":
    "refused: ZIP64 and multi-disk Word documents are unsupported",
  "zip/dotnet-runtime-assets/refzipfiles__large.zip": "opens 0 parts",
  "zip/dotnet-runtime-assets/refzipfiles__noexplicitdir.zip": "opens 1 part",
  "zip/dotnet-runtime-assets/refzipfiles__prepended.zip": "opens 1 part",
  "zip/dotnet-runtime-assets/refzipfiles__small.zip": "opens 1 part",
  "zip/dotnet-runtime-assets/refzipfiles__unicode.zip": "opens 1 part",
  "zip/jszip/all-stream.zip": "opens 3 parts",
  "zip/jszip/all.7zip.zip": "opens 3 parts",
  "zip/jszip/all.windows.zip": "opens 2 parts",
  "zip/jszip/all.zip": "opens 3 parts",
  "zip/jszip/all_appended_bytes.zip": "refused: This is not a Word document (no ZIP directory)",
  "zip/jszip/all_missing_bytes.zip": "refused: The Word document directory is damaged",
  "zip/jszip/all_prepended_bytes.zip": "refused: The Word document is damaged",
  "zip/jszip/archive_comment.zip": "opens 1 part",
  "zip/jszip/backslash.zip": "refused: The Word document contains ambiguous part names",
  "zip/jszip/data_descriptor.zip": "opens 1 part",
  "zip/jszip/deflate-stream.zip": "opens 1 part",
  "zip/jszip/empty.zip": "opens 0 parts",
  "zip/jszip/encrypted.zip": "refused: The Word document is password protected",
  "zip/jszip/extra_attributes.zip": "opens 1 part",
  "zip/jszip/folder.zip": "opens 1 part",
  "zip/jszip/invalid__bad_decompressed_size.zip":
    "refused: The Word document is too large to expand safely",
  "zip/jszip/invalid__bad_offset.zip": "refused: The Word document is damaged",
  "zip/jszip/invalid__compression.zip":
    "opens 1 part, 1 × The Word document uses unsupported compression",
  "zip/jszip/invalid__crc32.zip": "opens 1 part, 1 × The Word document contains damaged part data",
  "zip/jszip/local_encoding_in_name.zip": "opens 2 parts",
  "zip/jszip/nested.zip": "opens 2 parts",
  "zip/jszip/nested_data_descriptor.zip": "opens 1 part",
  "zip/jszip/nested_zip64.zip": "refused: ZIP64 and multi-disk Word documents are unsupported",
  "zip/jszip/permissions__linux_zip.zip": "opens 7 parts",
  "zip/jszip/permissions__mac_finder.zip": "opens 7 parts",
  "zip/jszip/permissions__windows_compressed_folders.zip": "opens 6 parts",
  "zip/jszip/pile_of_poo.zip": "opens 1 part",
  "zip/jszip/pollution.zip": "opens 3 parts",
  "zip/jszip/slashes_and_izarc.zip": "refused: The Word document contains ambiguous part names",
  "zip/jszip/utf8_in_name.zip": "opens 1 part",
  "zip/jszip/winrar_utf8_in_name.zip": "opens 1 part",
  "zip/jszip/zip64.zip": "refused: ZIP64 and multi-disk Word documents are unsupported",
  "zip/jszip/zip64_appended_bytes.zip": "refused: This is not a Word document (no ZIP directory)",
  "zip/jszip/zip64_missing_bytes.zip":
    "refused: ZIP64 and multi-disk Word documents are unsupported",
  "zip/jszip/zip64_prepended_bytes.zip":
    "refused: ZIP64 and multi-disk Word documents are unsupported",
  "zip/libarchive/test_compat_zip_1.zip": "opens 2 parts",
  "zip/libarchive/test_compat_zip_6.zip": "opens 2 parts",
  "zip/libarchive/test_read_format_zip_7075_utf8_paths.zip": "opens 4 parts",
  "zip/libarchive/test_read_format_zip_bz2_hang.zip":
    "refused: This is not a Word document (no ZIP directory)",
  "zip/libarchive/test_read_format_zip_comment_stored_1.zip": "opens 2 parts",
  "zip/libarchive/test_read_format_zip_comment_stored_2.zip": "opens 2 parts",
  "zip/libarchive/test_read_format_zip_encryption_header.zip":
    "refused: ZIP64 and multi-disk Word documents are unsupported",
  "zip/libarchive/test_read_format_zip_encryption_partially.zip":
    "refused: The Word document is password protected",
  "zip/libarchive/test_read_format_zip_extra_padding.zip":
    "refused: This is not a Word document (no ZIP directory)",
  "zip/libarchive/test_read_format_zip_filename_cp866.zip": "opens 2 parts",
  "zip/libarchive/test_read_format_zip_filename_cp932.zip":
    "refused: The Word document contains ambiguous part names",
  "zip/libarchive/test_read_format_zip_filename_koi8r.zip":
    "refused: The Word document contains ambiguous part names",
  "zip/libarchive/test_read_format_zip_filename_utf8_jp.zip": "opens 3 parts",
  "zip/libarchive/test_read_format_zip_high_compression.zip": "opens 1 part",
  "zip/libarchive/test_read_format_zip_jar.jar": "opens 1 part",
  "zip/libarchive/test_read_format_zip_length_at_end.zip": "opens 1 part",
  "zip/libarchive/test_read_format_zip_lzma_alone_leak.zipx":
    "refused: This is not a Word document (no ZIP directory)",
  "zip/libarchive/test_read_format_zip_mac_metadata.zip": "opens 3 parts",
  "zip/libarchive/test_read_format_zip_malformed1.zip":
    "refused: This is not a Word document (no ZIP directory)",
  "zip/libarchive/test_read_format_zip_msdos.zip": "opens 6 parts",
  "zip/libarchive/test_read_format_zip_nested.zip": "opens 2 parts",
  "zip/libarchive/test_read_format_zip_nofiletype.zip": "opens 2 parts",
  "zip/libarchive/test_read_format_zip_ppmd8_crash_1.zipx":
    "refused: This is not a Word document (no ZIP directory)",
  "zip/libarchive/test_read_format_zip_size_exceeds_declared_deflate.zip":
    "opens 2 parts, 1 × The Word document expands beyond its permitted size",
  "zip/libarchive/test_read_format_zip_size_exceeds_declared_stored.zip":
    "opens 2 parts, 1 × The Word document contains damaged part data",
  "zip/libarchive/test_read_format_zip_symlink.zip": "opens 2 parts",
  "zip/libarchive/test_read_format_zip_traditional_encryption_data.zip":
    "refused: The Word document is password protected",
  "zip/libarchive/test_read_format_zip_uncompressed_size_off_by_4gib.zip":
    "refused: The Word document is too large to expand safely",
  "zip/libarchive/test_read_format_zip_ux.zip": "opens 1 part",
  "zip/libarchive/test_read_format_zip_winzip_aes128.zip":
    "refused: The Word document is password protected",
  "zip/libarchive/test_read_format_zip_with_invalid_traditional_eocd.zip":
    "refused: ZIP64 and multi-disk Word documents are unsupported",
  "zip/libarchive/test_read_format_zip_zip64a.zip": "opens 1 part",
  "zip/libarchive/test_read_format_zip_zip64b.zip": "opens 1 part",
  "zip/libarchive/test_read_format_zip_zipx_lzma_oom.zipx":
    "refused: This is not a Word document (no ZIP directory)",
  "zip/poi/openxml4j__ContentTypeHasEntities.ooxml":
    "opens 17 parts, 1 × XML: The Word document contains a forbidden XML document type declaration",
  "zip/poi/openxml4j__CorePropertiesHasEntities.ooxml":
    "opens 17 parts, 1 × XML: The Word document contains a forbidden XML document type declaration",
  "zip/poi/openxml4j__PackageRelsHasEntities.ooxml":
    "opens 17 parts, 1 × XML: The Word document contains a forbidden XML document type declaration",
  "zip/poi/openxml4j__dcterms_bug_56479.zip": "opens 5 parts",
  "zip/poi/openxml4j__invalid.xlsx": "opens 0 parts",
  "zip/poi/spreadsheet__poc-xmlbomb-empty.xlsx":
    "opens 14 parts, 1 × XML: The Word document contains a forbidden XML document type declaration",
  "zip/poi/spreadsheet__poc-xmlbomb.xlsx":
    "opens 14 parts, 1 × XML: The Word document contains a forbidden XML document type declaration",
  "zip/snyk-zip-slip/zip-slip-win.zip": "refused: The Word document contains ambiguous part names",
  "zip/snyk-zip-slip/zip-slip.zip": "refused: The Word document contains ambiguous part names",
  "zip/tika/testZip_overlappingNames.zip":
    "refused: The Word document contains ambiguous part names",
  "zip/zip-rs/aes_archive.zip": "refused: The Word document is password protected",
  "zip/zip-rs/comment_garbage.zip": "refused: This is not a Word document (no ZIP directory)",
  "zip/zip-rs/data_descriptor.zip": "opens 1 part",
  "zip/zip-rs/deflate64_issue_25.zip": "refused: This is not a Word document (no ZIP directory)",
  "zip/zip-rs/extended_timestamp_bad.zip": "opens 2 parts",
  "zip/zip-rs/files_and_dirs.zip": "opens 3 parts",
  "zip/zip-rs/ignore_encryption_flag.zip": "refused: The Word document is password protected",
  "zip/zip-rs/invalid_cde_number_of_files_allocation_greater_offset.zip":
    "refused: ZIP64 and multi-disk Word documents are unsupported",
  "zip/zip-rs/invalid_cde_number_of_files_allocation_smaller_offset.zip": "opens 0 parts",
  "zip/zip-rs/invalid_offset.zip": "refused: The Word document directory is damaged",
  "zip/zip-rs/invalid_offset2.zip": "refused: ZIP64 and multi-disk Word documents are unsupported",
  "zip/zip-rs/legacy__implode.zip":
    "opens 1 part, 1 × The Word document uses unsupported compression",
  "zip/zip-rs/legacy__reduce.zip":
    "opens 1 part, 1 × The Word document uses unsupported compression",
  "zip/zip-rs/legacy__shrink.zip":
    "opens 1 part, 1 × The Word document uses unsupported compression",
  "zip/zip-rs/linux-7z.zip": "opens 1 part",
  "zip/zip-rs/mimetype.zip": "opens 1 part",
  "zip/zip-rs/misaligned_comment.zip": "refused: This is not a Word document (no ZIP directory)",
  "zip/zip-rs/non_utf8.zip": "refused: The Word document contains ambiguous part names",
  "zip/zip-rs/ntfs.zip": "opens 2 parts",
  "zip/zip-rs/ppmd.zip": "opens 1 part, 1 × The Word document uses unsupported compression",
  "zip/zip-rs/raw_deflate64_index_out_of_bounds.zip":
    "refused: The Word document is too large to expand safely",
  "zip/zip-rs/symlink.zip": "opens 1 part",
  "zip/zip-rs/windows-7zip.zip": "opens 1 part",
  "zip/zip-rs/xz.zip": "opens 1 part, 1 × The Word document uses unsupported compression",
  "zip/zip-rs/zip64_demo.zip": "refused: ZIP64 and multi-disk Word documents are unsupported",
  "zip/zip-rs/zip64_magic_in_filename_1.zip": "opens 1 part",
  "zip/zip-rs/zip64_magic_in_filename_2.zip": "opens 1 part",
  "zip/zip-rs/zip64_magic_in_filename_3.zip": "opens 2 parts",
  "zip/zip-rs/zip64_magic_in_filename_4.zip": "opens 2 parts",
  "zip/zip-rs/zip64_magic_in_filename_5.zip":
    "refused: The Word document contains ambiguous part names",
};
