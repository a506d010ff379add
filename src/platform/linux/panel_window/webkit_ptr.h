// Owners for WebKitGTK's reference-counted structures (the GObjects among
// its types go in GPtr).
#pragma once

#include <webkit2/webkit2.h>

#include "base/c_ptr.h"

namespace vantro {

using UserScriptPtr = CPtr<WebKitUserScript, webkit_user_script_unref>;
using ContentFilterPtr = CPtr<WebKitUserContentFilter, webkit_user_content_filter_unref>;
using ScriptReplyPtr = CPtr<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
using ApplicationInfoPtr = CPtr<WebKitApplicationInfo, webkit_application_info_unref>;

}  // namespace vantro
