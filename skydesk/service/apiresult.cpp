/*
 * Parses a reply into its root, success flag and message text, and on success a payload tree
 * parsed from the message in the chosen text form; the destructor frees both trees.
 */
#include "skydesk/service/apiresult.h"

#include "skydesk/service/helpers.h"

ApiResult::ApiResult(const std::string& reply, PayloadForm form) : m_payloadForm(form) {
    const char* end = nullptr;
    m_pRoot = cJSON_ParseWithOpts(reply.c_str(), &end, 0);
    if (m_pRoot == nullptr) return;
    // Member names match without regard to case; only the JSON literal true is success.
    m_bOk = cJSON_IsTrue(cJSON_GetObjectItem(m_pRoot, "status"));
    const cJSON* message = cJSON_GetObjectItem(m_pRoot, "message");
    if (!cJSON_IsString(message) || message->valuestring == nullptr) return;
    if (m_bOk && form == PayloadForm::Utf8) {
        m_pData = cJSON_ParseWithOpts(message->valuestring, &end, 0);
        // In the UTF-8 form a message that parses is the payload and is kept without text;
        // otherwise it falls through and is kept as text below.
        if (m_pData != nullptr) return;
    }
    m_sMessage = Utf8ToAnsi(message->valuestring);
    m_wsMessage = AnsiToWString(m_sMessage);
    if (m_bOk && form == PayloadForm::Cp936) m_pData = cJSON_ParseWithOpts(m_sMessage.c_str(), &end, 0);
}

ApiResult::~ApiResult() {
    cJSON_Delete(m_pData);
    cJSON_Delete(m_pRoot);
}
