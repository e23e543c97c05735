/*
 * Builds an error chain from a failed call's number and finds that number again: the leaf carries
 * it, and the outer error adds the operation and path.
 */
#include "platform/syserror.h"

#include <errno.h>
#include <string.h>

#include <memory>

namespace velkorin::platform {

std::string ErrnoText(int number) {
  // An unknown number gives null here, hence the numeric fallback.
  const char* desc = strerrordesc_np(number);
  std::string text = desc ? desc : "errno " + std::to_string(number);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

clierror::Error SystemError(std::string_view op, std::string_view path, int number) {
  clierror::Error leaf =
      clierror::WithDetail(ErrnoText(number), std::make_shared<ErrnoDetail>(number));
  std::string prefix(op);
  if (!path.empty()) {
    prefix += ' ';
    prefix += path;
  }
  if (number == ENOENT) {
    // Keeping the leaf in the chain lets ErrnoOf still find ENOENT beside the NotFoundDetail.
    return clierror::WithDetail(prefix + ": " + leaf.Text(),
                                std::make_shared<clierror::NotFoundDetail>(), leaf);
  }
  return clierror::Prefix(prefix, leaf);
}

int ErrnoOf(const clierror::Error& err) {
  const ErrnoDetail* d = err.As<ErrnoDetail>();
  return d ? d->number() : 0;
}

}  // namespace velkorin::platform
