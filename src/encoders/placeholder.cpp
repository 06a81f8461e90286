namespace sfx_placeholder {}
