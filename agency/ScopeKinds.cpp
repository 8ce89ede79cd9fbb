/*
 * Builds the messages of the scope agent's protocol. DoMsg layers a datum index and value onto
 * KindMsg. FailedReply copies a request, marks it rpFailed and sets the result field of its kind.
 */
#include "agency/ScopeKinds.h"

namespace quindral {

TMsg DoMsg(int32_t op, int32_t index, int32_t value) {
    TMsg msg = KindMsg(mkDo, op);
    msg.B.SetInt(index);
    msg.C.SetInt(value);
    return msg;
}

TMsg DoMsg(int32_t op, int32_t index, double value) {
    TMsg msg = KindMsg(mkDo, op);
    msg.B.SetInt(index);
    msg.C.SetReal(value);
    return msg;
}

TMsg KindMsg(uint8_t kind, int32_t a) {
    TMsg msg;
    msg.Kind = kind;
    msg.A.SetInt(a);
    return msg;
}

TMsg FailedReply(const TMsg& request) {
    TMsg reply = request;
    reply.Reply = rpFailed;
    switch (request.Kind) {
    case mkDo:
        // The failure value takes the datum's own type, so a real datum reads back -1.0 rather
        // than an integer.
        if (DatumIsReal(request.B.AsInt()))
            reply.C.SetReal(-1.0);
        else
            reply.C.SetInt(-1);
        break;
    case mkSelect:
        reply.A.SetInt(-1);
        break;
    case mkStatus:
    case mkTrace:
        reply.B.SetInt(-1);
        break;
    case mkDump:
    case mkLog:
        reply.B.SetInt(0);
        break;
    default:
        break;
    }
    return reply;
}

} // namespace quindral
