/* Little-endian, unaligned loads and stores for the byte formats. */
#ifndef FRVN_BYTES_H
#define FRVN_BYTES_H

#include <stdint.h>
#include <string.h>

static inline void frvn_put_u8(uint8_t *p, uint8_t v) { p[0] = v; }
static inline void frvn_put_u16(uint8_t *p, uint16_t v)
{
    /* Low byte first whatever the host's byte order: 0x1234 is stored as 34 12. */
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
static inline void frvn_put_u32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}
static inline void frvn_put_u64(uint8_t *p, uint64_t v)
{
    frvn_put_u32(p, (uint32_t)v);
    frvn_put_u32(p + 4, (uint32_t)(v >> 32));
}
static inline void frvn_put_f32(uint8_t *p, float f)
{
    uint32_t v;
    /* memcpy moves the float's bits unchanged; reading them through a cast pointer would break the
       aliasing rules. */
    memcpy(&v, &f, sizeof v);
    frvn_put_u32(p, v);
}
static inline uint16_t frvn_get_u16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
static inline uint32_t frvn_get_u32(const uint8_t *p)
{
    /* Each byte is widened before its shift: an unwidened byte is promoted to int, and one of 0x80
       or more shifted by 24 would not fit there. */
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static inline uint64_t frvn_get_u64(const uint8_t *p)
{
    /* The low half sits at p, the high half at p + 4, mirroring frvn_put_u64. */
    return (uint64_t)frvn_get_u32(p) | ((uint64_t)frvn_get_u32(p + 4) << 32);
}
static inline float frvn_get_f32(const uint8_t *p)
{
    uint32_t v = frvn_get_u32(p);
    float f;
    memcpy(&f, &v, sizeof f);
    return f;
}

#endif
