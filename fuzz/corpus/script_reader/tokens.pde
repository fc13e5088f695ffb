x 0x1F 12x 1..5 a<>b a/=b 2147483648 'tab	here'
