#include "web/request_result.hpp"

namespace delist {

const char* outcome_code(RequestOutcome outcome) {
    switch (outcome) {
        case RequestOutcome::ok:
            return "ok";
        case RequestOutcome::no_connection:
            return "no_connection";
        case RequestOutcome::connect_timeout:
            return "connect_timeout";
        case RequestOutcome::idle_timeout:
            return "idle_timeout";
        case RequestOutcome::total_timeout:
            return "total_timeout";
        case RequestOutcome::too_slow:
            return "too_slow";
        case RequestOutcome::too_large:
            return "too_large";
        case RequestOutcome::truncated:
            return "truncated";
        case RequestOutcome::bad_answer:
            return "bad_answer";
        case RequestOutcome::corrupt_compressed:
            return "corrupt_compressed";
        case RequestOutcome::too_many_redirects:
            return "too_many_redirects";
        case RequestOutcome::refused_redirect:
            return "refused_redirect";
        case RequestOutcome::bad_certificate:
            return "bad_certificate";
        case RequestOutcome::refused_address:
            return "refused_address";
        case RequestOutcome::control_character:
            return "control_character";
        case RequestOutcome::unsupported_method:
            return "unsupported_method";
        case RequestOutcome::aborted:
            return "aborted";
        case RequestOutcome::failed:
            return "failed";
    }
    return "failed";
}

Text outcome_text(RequestOutcome outcome) {
    switch (outcome) {
        case RequestOutcome::ok:
            return "成功";
        case RequestOutcome::no_connection:
            return "无法连接";
        case RequestOutcome::connect_timeout:
            return "连接超时";
        case RequestOutcome::idle_timeout:
            return "等待超时";
        case RequestOutcome::total_timeout:
            return "请求超时";
        case RequestOutcome::too_slow:
            return "传输过慢";
        case RequestOutcome::too_large:
            return "回答过大";
        case RequestOutcome::truncated:
            return "回答不完整";
        case RequestOutcome::bad_answer:
            return "回答格式错误";
        case RequestOutcome::corrupt_compressed:
            return "压缩数据损坏";
        case RequestOutcome::too_many_redirects:
            return "重定向过多";
        case RequestOutcome::refused_redirect:
            return "拒绝重定向";
        case RequestOutcome::bad_certificate:
            return "证书无效";
        case RequestOutcome::refused_address:
            return "地址无效";
        case RequestOutcome::control_character:
            return "请求含控制字符";
        case RequestOutcome::unsupported_method:
            return "不支持的请求方法";
        case RequestOutcome::aborted:
            return "已中止";
        case RequestOutcome::failed:
            return "请求失败";
    }
    return "请求失败";
}

}  // namespace delist
