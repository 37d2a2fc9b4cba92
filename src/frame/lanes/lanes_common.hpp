// The macros every lane layer is written with. No code: each layer's operations stay in its
// own header and namespace.
#pragma once

// A lane operation: inlined into the kernel that uses it, with internal linkage.
#define ORV_LANE_FN [[gnu::always_inline]] static inline

// The quiet compares and the masked square roots keep the flags written here only if clang
// is told that exceptions matter: otherwise it rewrites _CMP_LT_OQ as the signalling compare
// and joins or speculates scalar ones, raising invalid on a quiet NaN or a skipped lane.
#if defined(__clang__)
#define ORV_LANE_KEEP_FLAGS _Pragma("clang fp exceptions(maytrap)")
#else
#define ORV_LANE_KEEP_FLAGS
#endif
