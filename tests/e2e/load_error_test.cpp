// WebKitGTK's load errors in the terms the controller's predicates know.
#include <gtest/gtest.h>

#include "core/load_errors.h"
#include "platform/linux/gtk/board_web_view.h"

namespace quillory {
namespace {

// One GLib error and what is expected of it: the translated domain and code, then the answers of
// the two predicates for that translated pair. No row expects both to be true.
struct Row {
  GQuark domain;
  int code;
  std::string_view wantDomain;
  long wantCode;
  bool cancellation;
  bool unreachable;
};

TEST(LoadErrorTranslation, MapsWhatWebKitGtkReports) {
  // The row holds only a string_view of this text, so the string must be declared first and
  // outlive the table.
  const std::string other = "g-io-error-quark";
  const Row rows[] = {
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, kURLErrorDomain, -1004, false, true},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, kURLErrorDomain, -1003, false, true},
      {G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, kURLErrorDomain, -1005, false, true},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, kURLErrorDomain, -1001, false, true},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, kURLErrorDomain, -999, true, false},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, kWebKitErrorDomain, 102, true,
       false},
      {WEBKIT_MEDIA_ERROR, WEBKIT_MEDIA_ERROR_WILL_HANDLE_LOAD, kWebKitErrorDomain, 204, true, false},
      // Everything else keeps its own domain: an ordinary failure.
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, "WebKitPolicyError", 101, false, false},
      {G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, other, G_IO_ERROR_PERMISSION_DENIED, false, false},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, "g-resolver-error-quark",
       G_RESOLVER_ERROR_TEMPORARY_FAILURE, false, false},
  };
  for (const Row& row : rows) {
    GError* error = g_error_new_literal(row.domain, row.code, "what happened");
    LoadError out = translateLoadError(error, "http://127.0.0.1:5055/talk");
    // All rows share the checks below, so a failure needs the row's name beside it, such as
    // "WebKitPolicyError 101".
    SCOPED_TRACE(std::string(g_quark_to_string(row.domain)) + " " + std::to_string(row.code));
    EXPECT_EQ(out.domain, row.wantDomain);
    EXPECT_EQ(out.code, row.wantCode);
    // The predicates get the translated pair, not the GLib one. A refused connection becomes -1004
    // in kURLErrorDomain, which must count as unreachable and not as a cancellation.
    EXPECT_EQ(isCancellation(out.domain, out.code), row.cancellation);
    EXPECT_EQ(isUnreachable(out.domain, out.code), row.unreachable);
    EXPECT_EQ(out.description, "what happened");
    EXPECT_EQ(out.failingURL, "http://127.0.0.1:5055/talk");
    // The error still belongs to the caller after the translation, so each pass frees its own.
    g_error_free(error);
  }
}

TEST(LoadErrorTranslation, NoFailingURIIsAbsent) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, "refused");
  // An empty URI must come out as no value at all, not as an empty string that looks like an
  // address.
  EXPECT_FALSE(translateLoadError(error, "").failingURL.has_value());
  g_error_free(error);
}

}  // namespace
}  // namespace quillory
