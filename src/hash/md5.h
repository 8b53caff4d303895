// RFC 1321 MD5.
#pragma once

#include <cstddef>
#include <cstdint>

struct lvm_md5_ctx {
    uint32_t state[4];
    uint64_t count;          // bytes fed so far
    unsigned char block[64];
    size_t pending;          // bytes waiting in block, 0 to 63
};

void lvm_md5_init(lvm_md5_ctx *ctx);
void lvm_md5_update(lvm_md5_ctx *ctx, const void *data, size_t len);
void lvm_md5_final(lvm_md5_ctx *ctx, unsigned char out[16]);
void lvm_md5(const void *data, size_t len, unsigned char out[16]);
