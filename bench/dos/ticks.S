// TICKS.COM: emulated time under DOSBox (or real time on a PC), finer than
// the BIOS's 18.2 Hz tick count at 0040:006C.
//
//   TICKS S   waits for the tick count to change, counts the turns of a
//             busy loop through one whole tick, and at the next change
//             prints "S <tick> <turns>": the tick began just then.
//   TICKS E   prints "E <tick> <turns>" with the tick count as found and
//             the turns of the same loop until it changes.
//
// Numbers are 8 hexadecimal digits. Between an S and an E line lie
// (E tick - S tick) + 1 - (E turns / S turns) ticks of 65,536 / 1,193,182 s.
        .code16
        .text
        .globl _start
_start:
        mov     $0x40, %ax
        mov     %ax, %es
        mov     %es:0x6c, %ebx
        cmpb    $'S', 0x82              // the command tail: " S" or " E"
        jne     .Lcount
1:      cmp     %es:0x6c, %ebx          // wait for a tick to begin
        je      1b
        mov     %es:0x6c, %ebx
        call    .Lturns                 // through that whole tick
        mov     %es:0x6c, %ebx
        movb    $'S', line
        jmp     .Lprint
.Lcount:
        call    .Lturns
        movb    $'E', line

.Lprint:
        mov     %ebx, %eax
        mov     $line + 2, %di
        call    .Lhex
        mov     %ecx, %eax
        mov     $line + 11, %di
        call    .Lhex
        mov     %cs, %ax
        mov     %ax, %es
        mov     $0x4000, %ax            // write the line to standard output
        mov     $1, %bx
        mov     $line_end - line, %cx
        mov     $line, %dx
        int     $0x21
        mov     $0x4c00, %ax
        int     $0x21

// ECX: turns of this loop while the tick count stays EBX.
.Lturns:
        xor     %ecx, %ecx
2:      inc     %ecx
        cmp     %es:0x6c, %ebx
        je      2b
        ret

// EAX as 8 hexadecimal digits at DS:DI.
.Lhex:
        push    %cx
        mov     $8, %cx
3:      rol     $4, %eax
        mov     %al, %dl
        and     $0x0f, %dl
        add     $'0', %dl
        cmp     $'9', %dl
        jbe     4f
        add     $'A' - '9' - 1, %dl
4:      mov     %dl, (%di)
        inc     %di
        loop    3b
        pop     %cx
        ret

        .data
line:   .ascii  "? ........ ........\r\n"
line_end:
