// The pages' own URI scheme: registered secure and CORS-enabled on the shell's web context,
// served from the embedded assets with their security policy header. Web views never leave it.

#include <gio/gio.h>
#include <libsoup/soup.h>

#include "platform/gtk/gtk_shell_impl.hpp"
#include "util/log.hpp"

namespace corva::platform::gtk {
namespace {

void finish(WebKitURISchemeRequest* request, const PageAsset& asset) {
  GBytes* bytes = g_bytes_new(asset.body.data(), asset.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(asset.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (asset.content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy", asset.content_security_policy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& impl = *static_cast<GtkWebviewShell::Impl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!impl.is_own_page(uri != nullptr ? uri : "") || !impl.options.serve_asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not one of the application's pages");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  finish(request, impl.options.serve_asset(path != nullptr ? path : "/"));
}

}  // namespace

void GtkWebviewShell::Impl::init_web_context() {
  // Nothing of the pages is stored on disk.
  web_context = webkit_web_context_new_ephemeral();
  // Local pages only: no page or resource cache worth its memory.
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(web_context, options.scheme.c_str(), on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, options.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, options.scheme.c_str());
}

}  // namespace corva::platform::gtk
