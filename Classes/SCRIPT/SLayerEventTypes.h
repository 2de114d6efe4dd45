#pragma once
// The pointer events of a layer a reaction can be bound to, as the interpreter and the event
// tags name them.

namespace kestrin {

struct SLayerEventTypes {
    enum LAYER_EVENT_TYPE : int {
        LAYER_EVENT_CLICK = 0,
        LAYER_EVENT_ROLLOVER,
        LAYER_EVENT_ROLLOUT,
        LAYER_EVENT_DRAGIN,
        LAYER_EVENT_DRAG,
        LAYER_EVENT_DRAGOUT,
    };
};

}  // namespace kestrin
