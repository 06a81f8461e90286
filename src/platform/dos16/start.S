// Start-up of the 16-bit program. The loader leaves DS = ES = the program
// segment prefix and SS:SP = the top of the stack in the data segment; the
// compiled code wants DS = ES = SS and the upper half of ESP clear.
        .code16
        .section .startup, "ax", @progbits
        .globl _start
_start:
        // Nothing before this check may need more than an 8086: an 8086 or
        // 80186 keeps FLAGS bits 12-15 set, a 286 in real mode keeps bits
        // 12-14 clear.
        pushf
        pop     %ax
        mov     %ax, %cx
        and     $0x0FFF, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        and     $0xF000, %ax
        cmp     $0xF000, %ax
        je      .Lnot_386
        or      $0x7000, %cx
        push    %cx
        popf
        pushf
        pop     %ax
        test    $0x7000, %ax
        jz      .Lnot_386
        and     $0x0FFF, %cx            // back to the flags the program began with
        push    %cx
        popf

        mov     %ds, %bx                // the program segment prefix
        mov     %ss, %ax
        mov     %ax, %ds
        mov     %ax, %es
        movzwl  %sp, %esp
        cld

        // Clear .bss.
        mov     $__bss_start, %di
        mov     $__bss_end, %cx
        sub     %di, %cx
        xor     %al, %al
        rep stosb
        mov     %bx, sfx_psp_segment

        // Fill the stack below the current top with a marker, so that a
        // probe build can tell how deep it went.
        mov     $__stack_bottom, %di
        mov     %sp, %cx
        sub     %di, %cx
        mov     $0xA5, %al
        rep stosb

        // Static constructors, if any.
        mov     $__init_array_start, %si
1:      cmp     $__init_array_end, %si
        jae     2f
        push    %si
        calll   *(%si)
        pop     %si
        add     $4, %si
        jmp     1b
2:
        calll   sfx_dos_main
        // Not reached: the program ends through INT 21h function 4Ch.
        mov     $0x4CFF, %ax
        int     $0x21

.Lnot_386:
        mov     %ss, %ax                // the message is in the data segment
        mov     %ax, %ds
        mov     $.Lneeds_386, %dx
        mov     $0x09, %ah
        int     $0x21
        mov     $0x4C02, %ax
        int     $0x21

        .section .rodata
.Lneeds_386:
        .ascii  "This program needs a 386 or later.\r\n$"

        .section .bss
        .globl sfx_psp_segment
        .p2align 1
sfx_psp_segment:
        .skip   2
