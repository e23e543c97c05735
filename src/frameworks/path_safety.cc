/*
 * Guards the paths of files about to be written: a target must resolve to a place inside the
 * project and must not be the source file under whatever name.
 */
#include "frameworks/path_safety.h"

#include <sys/stat.h>

namespace velkorin::frameworks {

clierror::Status EnsureWriteInsideProject(const std::string& target_path,
                                          const std::string& project_root) {
  return fileutil::EnsureWriteInside(target_path, project_root.empty() ? "." : project_root);
}

clierror::Status EnsureTargetIsNotSource(const std::string& target_path,
                                         const std::string& source_path) {
  auto real_target = ResolveRealPath(target_path);
  if (!real_target) return clierror::Fail(real_target.error());
  auto real_source = ResolveRealPath(source_path);
  if (!real_source) return clierror::Fail(real_source.error());
  // Equal real paths settle it at once. Hard links have different real paths, so device and inode
  // are compared too. When either stat fails, as for a target not yet created, the two count as
  // different files.
  bool same = *real_target == *real_source;
  struct stat target_st, source_st;
  if (!same && ::stat(real_target->c_str(), &target_st) == 0 &&
      ::stat(real_source->c_str(), &source_st) == 0) {
    same = target_st.st_dev == source_st.st_dev && target_st.st_ino == source_st.st_ino;
  }
  if (!same) return {};
  return clierror::Fail(clierror::Plain("refusing to write " + target_path +
                                        ": it is the source file " + source_path));
}

clierror::Status EnsureSafeTargetPath(const std::string& target_path,
                                      const std::string& source_path,
                                      const std::string& project_root) {
  // Runs first, so a target that breaks both rules is reported as lying outside the project.
  if (auto st = EnsureWriteInsideProject(target_path, project_root); !st) return st;
  return EnsureTargetIsNotSource(target_path, source_path);
}

}  // namespace velkorin::frameworks
