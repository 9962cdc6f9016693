// A look at what a running process of the app holds open, read from /proc,
// so that a test can stop the app at a moment it cannot see from outside:
// a file being written has no name until it is complete.
import { readdirSync, readlinkSync } from "node:fs";

/** Whether process `pid` holds a file open in `folder`: a save writing its new file there. */
export function writingIn(pid, folder) {
  let descriptors;
  try {
    descriptors = readdirSync(`/proc/${pid}/fd`);
  } catch {
    return false;
  }
  return descriptors.some((descriptor) => {
    try {
      return readlinkSync(`/proc/${pid}/fd/${descriptor}`).startsWith(`${folder}/`);
    } catch {
      return false;
    }
  });
}
